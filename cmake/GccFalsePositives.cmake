# Known false positives of GCC 12 at -O3 (the Release build type), raised inside libstdc++'s
# inlined code for correct test code, and fatal under -Werror:
#  - -Wrestrict on `"v" + std::to_string(i)`: memcpy in basic_string::_M_replace is said to
#    overlap with a size of 2^63 that no call can have (GCC bug 105329);
#  - -Warray-bounds on `v.insert(v.end(), first, last)` of a std::vector<uint8_t>: the
#    memmove of the old elements into the new storage is said to read past the old one; with
#    that warning off, the same memmove is reported as -Wstringop-overread.
# Each warning is turned off for exactly the file that raises it, so -Werror keeps every
# other warning fatal; a file that no longer raises its warning can be taken off the list.
# Included once every source folder has been added.
if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12))
  return()
endif()

# velmora_gcc_false_positive(FILE WARNING): FILE relative to the top source folder.
function(velmora_gcc_false_positive file warning)
  set(path ${PROJECT_SOURCE_DIR}/${file})
  get_filename_component(dir ${path} DIRECTORY)
  if(NOT EXISTS ${path})
    message(WARNING "GccFalsePositives.cmake: ${file} is gone; take it off the list")
    return()
  endif()
  set_property(SOURCE ${path} DIRECTORY ${dir} APPEND PROPERTY COMPILE_OPTIONS ${warning})
endfunction()

if(VELMORA_BUILD_TESTS)
  velmora_gcc_false_positive(tests/platform/registry/registry_test.cpp -Wno-restrict)
  velmora_gcc_false_positive(tests/platform/registry/registry_file_test.cpp -Wno-restrict)
  velmora_gcc_false_positive(tests/net/name_block_code_page_test.cpp -Wno-restrict)
  foreach(file tests/platform/winsock/datagram_io_test.cpp tests/net/frame_assembler_test.cpp
               tests/net/test_stream.cpp)
    velmora_gcc_false_positive(${file} -Wno-array-bounds)
    velmora_gcc_false_positive(${file} -Wno-stringop-overread)
  endforeach()
endif()
