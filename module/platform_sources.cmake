# Platform-library sources that belong to the module's work: the registry, class
# activation, component categories and type information (com/), the module, factory,
# dialog and dialog controls (afx/), and version blocks (win/). They build into the one
# velmora_platform library like every other area; included once from module/.
include_guard(GLOBAL)

set(_p ${PROJECT_SOURCE_DIR}/platform)
target_sources(velmora_platform PRIVATE
  ${_p}/com/activation.cpp
  ${_p}/com/categories.cpp
  ${_p}/com/typeinfo.cpp
  ${_p}/com/typeinfo_data.cpp
  ${_p}/com/registry.cpp
  ${_p}/com/registry_file.cpp
  ${_p}/com/registry_store.cpp
  ${_p}/afx/controls.cpp
  ${_p}/afx/controls_paint.cpp
  ${_p}/afx/dialog.cpp
  ${_p}/afx/dialog_font.cpp
  ${_p}/afx/factory.cpp
  ${_p}/afx/factory_registration.cpp
  ${_p}/afx/module.cpp
  ${_p}/afx/module_resources.cpp
  ${_p}/win/version.cpp)
unset(_p)
