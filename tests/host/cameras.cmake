# velmora cameras and velmora send over cameras: the tests' own device provider loaded into
# the program as a GStreamer plugin, or no provider at all; sources that end or fail.
velmora_test(host_cameras_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cameras_test.cpp
  LIBS velmora_host_test_process)
add_dependencies(host_cameras_test velmora velmora_ocx velmora_test_cameras)
target_compile_definitions(host_cameras_test PRIVATE
  VELMORA_TEST_GST_PLUGINS="$<TARGET_FILE_DIR:velmora_test_cameras>")
