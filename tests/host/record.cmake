# Recording what is received: the recorder in process, and velmora recv and loopback with
# --record run as programs, their files read by ffprobe and ffmpeg.
velmora_test(host_recorder_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/recorder_test.cpp
  LIBS velmora_host)

velmora_test(host_record_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_test.cpp
  LIBS velmora_host_test_process velmora_host_test_pictures)
add_dependencies(host_record_test velmora velmora_ocx)
