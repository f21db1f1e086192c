# velmora page run as a program: small pages, every method from a script, the example
# pages sending and showing pictures, and the refusals.
velmora_test(host_page_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_test.cpp
  LIBS velmora_host_test_process velmora_host_test_pictures velmora_platform)
add_dependencies(host_page_test velmora velmora_ocx)

velmora_test(host_page_parts_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_parts_test.cpp
  LIBS velmora_host_html velmora_test_support)

# What keeps a page from crashing, hanging or exhausting the host, in process.
velmora_test(host_page_guard_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_guard_test.cpp
  LIBS velmora_host_html velmora_test_support)

# The camera and network asked of the person: the grants, the dialog's buttons, the gate.
velmora_test(host_page_permission_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_permission_test.cpp
  LIBS velmora_host_html velmora_display_test_support velmora_test_support)

# A hostile page and the network, in network namespaces of the test's own.
velmora_test(host_page_network_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_network_test.cpp
  LIBS velmora_host_test_process velmora_net_test_support velmora_platform)
add_dependencies(host_page_network_test velmora velmora_ocx)
