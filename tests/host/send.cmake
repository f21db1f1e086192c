# velmora send and the command line of every command, run as a program; datagrams caught
# by a test socket on loopback.
add_library(velmora_host_test_process STATIC ${CMAKE_CURRENT_LIST_DIR}/velmora_process.cpp
            ${CMAKE_CURRENT_LIST_DIR}/recv_while_sending.cpp)
velmora_warnings(velmora_host_test_process)
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(velmora_host_test_process PUBLIC velmora_test_support GTest::gtest
                      nlohmann_json::nlohmann_json)
target_compile_definitions(velmora_host_test_process PRIVATE
  VELMORA_HOST_PATH="$<TARGET_FILE:velmora>")

velmora_test(host_send_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/send_test.cpp
  LIBS velmora_host_test_process velmora_capture_test_support velmora_control)
add_dependencies(host_send_test velmora velmora_ocx)

velmora_test(host_usage_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/usage_test.cpp
  LIBS velmora_host_test_process)
add_dependencies(host_usage_test velmora velmora_ocx)

# The pieces of the host in process: the option parser, the values, the summaries.
velmora_test(host_parts_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parts_test.cpp
  LIBS velmora_host)
