// Run against an installed prefix by install_test.cpp (it finds the platform library only
// through LD_LIBRARY_PATH): prints the platform library it runs with, the alias file that
// library loaded (an empty line when none), and the family that the name overlay's Chinese
// face resolves to, one per line.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "platform/gdi/font_engine.h"

int main() {
  Dl_info info{};
  char library[PATH_MAX] = "";
  if (dladdr(reinterpret_cast<const void*>(&platform::gdi::FontAliasFile), &info) == 0 ||
      info.dli_fname == nullptr || realpath(info.dli_fname, library) == nullptr) {
    std::fprintf(stderr, "font_alias_probe: cannot tell which platform library is loaded\n");
    return 1;
  }
  platform::gdi::LogicalFont font;
  font.height = 20;
  font.weight = 700;
  font.face = "楷体_GB2312";  // as the overlay asks, after the code page conversion
  const std::string family = platform::gdi::ResolvedFamily(font);
  std::printf("%s\n%s\n%s\n", library, platform::gdi::FontAliasFile().c_str(), family.c_str());
  return 0;
}
