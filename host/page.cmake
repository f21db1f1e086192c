# velmora page: HTML pages with JavaScript that drive controls, over gumbo (the HTML
# parser) and mujs (the interpreter).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELMORA_PAGE REQUIRED IMPORTED_TARGET gumbo mujs)
add_library(velmora_host_html STATIC
  ${CMAKE_CURRENT_LIST_DIR}/html/activex_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/bounded_gumbo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/class_safety.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/control_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/html_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/page_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/page_dom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/page_elements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/page_globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/page_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/page_permissions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/page_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/page_widgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/param_bag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/permission_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/script_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/script_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/script_watchdog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html/timer_queue.cpp)
velmora_warnings(velmora_host_html)
target_link_libraries(velmora_host_html PUBLIC velmora_host PkgConfig::VELMORA_PAGE)
target_link_libraries(velmora PRIVATE velmora_host_html)
