# velmora send, run as a program against a test socket on loopback.
velmora_test(host_send_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/send_test.cpp
  LIBS velmora_capture_test_support velmora_control)
target_compile_definitions(host_send_test PRIVATE VELMORA_HOST_PATH="$<TARGET_FILE:velmora>")
add_dependencies(host_send_test velmora velmora_ocx)
