# The on-screen view and snapshots, built into the platform library from platform/gdi.
pkg_check_modules(VELMORA_VIEW REQUIRED IMPORTED_TARGET x11 xext libpng)
target_sources(velmora_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/compose.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keymap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_view.cpp)
target_link_libraries(velmora_platform PRIVATE PkgConfig::VELMORA_VIEW)
