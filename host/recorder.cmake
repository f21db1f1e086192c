# Recordings in Matroska and MP4 go through libavformat.
pkg_check_modules(VELMORA_RECORDER REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
target_sources(velmora_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/recorder_m4v.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recorder_mux.cpp)
target_link_libraries(velmora_host PRIVATE PkgConfig::VELMORA_RECORDER)
