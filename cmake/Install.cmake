# What `cmake --install` puts into the prefix (see Layout.cmake): the host program, the
# module, the platform library and the font alias file.
# Included once every source folder has been added.
set_target_properties(velmora velmora_ocx PROPERTIES
  INSTALL_RPATH "$ORIGIN/${VELMORA_LIBDIR_FROM_BINDIR}")
install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS velmora_ocx LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS velmora_platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/platform/gdi/fonts.conf DESTINATION ${VELMORA_INSTALL_DATADIR})
