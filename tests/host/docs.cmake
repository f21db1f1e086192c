# The manual page and the bash completion that the build writes, held against --help.
velmora_test(host_docs_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/docs_test.cpp
  LIBS velmora_host_test_process)
target_compile_definitions(host_docs_test PRIVATE
  VELMORA_MANUAL_PAGE="${PROJECT_BINARY_DIR}/docs/velmora.1.gz"
  VELMORA_BASH_COMPLETION="${PROJECT_BINARY_DIR}/docs/velmora.bash-completion")
add_dependencies(host_docs_test velmora velmora_ocx velmora_docs)
