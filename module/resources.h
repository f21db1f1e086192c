// The module's resource table (exported as VelmoraModuleResources), all in language
// 0x0804: type library 1, icon group 1 with its two images, toolbox bitmap 1, dialogs 1
// and 202, string 1 and the version block 1.
#pragma once

#include "platform/afx/module_resources.h"
#include "platform/win/version.h"

namespace module {

const platform::ResourceTable& Resources();
// The contents of version block 1.
platform::VersionBlockData VersionBlock();

}  // namespace module

extern "C" const platform::ResourceTable* VelmoraModuleResources();
