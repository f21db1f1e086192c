# What a receiving control counted, read by its window, and the reason told when no picture
# was shown.
velmora_test(host_receive_drops_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/receive_drops_test.cpp
  LIBS velmora_host velmora_receiving)
