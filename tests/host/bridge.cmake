# velmora bridge run as a program between velmora send and recv and the standard tools
# (ffmpeg, ffprobe, gst-launch-1.0), on loopback; loss on the way in through udp-impair.
velmora_test(host_bridge_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp
  LIBS velmora_host_test_process velmora_host_test_pictures velmora_faults_test_support
       velmora_platform)
target_compile_definitions(host_bridge_test PRIVATE VELMORA_HOST_PATH="$<TARGET_FILE:velmora>")
add_dependencies(host_bridge_test velmora velmora_ocx)
