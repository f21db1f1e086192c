# The latency meter of recv and loopback.
target_sources(velmora PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/latency_meter.cpp)
