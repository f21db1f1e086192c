#include "module/type_info_cache.h"

#include "control/velmora_ids.h"
#include "module/typelib_data.h"
#include "platform/com/com_ptr.h"
#include "platform/com/typeinfo.h"

namespace module {
namespace {

// Lives until the module is unloaded; the library behind it reads the module's own data.
platform::ComPtr<ITypeInfo> MakeTypeInfo() {
  platform::ComPtr<ITypeInfo> info;
  ITypeLib* lib = nullptr;
  if (FAILED(platform::CreateTypeLibFromData(&VelmoraTypeLibrary(), &lib))) return info;
  lib->GetTypeInfoOfGuid(control::IID_DVelmora, info.Put());
  lib->Release();
  return info;
}

const platform::ComPtr<ITypeInfo>& Cached() {
  static const platform::ComPtr<ITypeInfo> info = MakeTypeInfo();
  return info;
}

}  // namespace

HRESULT CachedTypeInfo(LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  *ppTInfo = nullptr;
  ITypeInfo* info = Cached().Get();
  if (info == nullptr) return TYPE_E_CANTLOADLIBRARY;
  info->AddRef();
  *ppTInfo = info;
  return S_OK;
}

bool TypeInfoHeldOutside() {
  ITypeInfo* info = Cached().Get();
  if (info == nullptr) return false;
  const ULONG withProbe = info->AddRef();
  info->Release();
  return withProbe > 2;  // the cache's own reference and the probe's
}

}  // namespace module
