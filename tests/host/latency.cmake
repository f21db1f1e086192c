velmora_test(host_latency_test
  SOURCES latency_meter_test.cpp ${PROJECT_SOURCE_DIR}/host/latency_meter.cpp
  LIBS velmora_platform)
