# bench/fanout/run with a few receivers, each in a network namespace of the run's own: the
# multicast stream reaches every one of them.
find_package(nlohmann_json 3 REQUIRED)
velmora_test(host_fanout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fanout_test.cpp
  LIBS nlohmann_json::nlohmann_json)
target_compile_definitions(host_fanout_test PRIVATE VELMORA_HOST_PATH="$<TARGET_FILE:velmora>")
add_dependencies(host_fanout_test velmora velmora_ocx)
