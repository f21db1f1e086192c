# velmora recv and velmora loopback run as programs: a sender in another process (or on the
# same page), snapshots read back, multicast only inside network namespaces of their own,
# the full-screen view headless and under Xvfb.
pkg_check_modules(VELMORA_HOST_TEST REQUIRED IMPORTED_TARGET x11 libpng)
add_library(velmora_host_test_pictures STATIC ${CMAKE_CURRENT_LIST_DIR}/picture_check.cpp
            ${PROJECT_SOURCE_DIR}/tests/net/net_namespace.cpp)
velmora_warnings(velmora_host_test_pictures)
target_link_libraries(velmora_host_test_pictures PUBLIC velmora_platform PkgConfig::VELMORA_HOST_TEST)

velmora_test(host_recv_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/recv_test.cpp
  LIBS velmora_host_test_process velmora_host_test_pictures)
add_dependencies(host_recv_test velmora velmora_ocx)

velmora_test(host_loopback_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/loopback_test.cpp
  LIBS velmora_host_test_process velmora_host_test_pictures)
add_dependencies(host_loopback_test velmora velmora_ocx)
