velmora_test(host_latency_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/latency_meter_test.cpp
  LIBS velmora_host)
