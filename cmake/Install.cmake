# What `cmake --install` puts into the prefix (see Layout.cmake): the host program, the
# module, the platform library and the font alias file. The programs and the module find
# the platform library through an RPATH relative to their own folder, so the prefix can
# be moved. Included once every source folder has been added.
set(velmora_origin_rpath "$ORIGIN/${VELMORA_LIBDIR_FROM_BINDIR}")
if(TARGET velmora)
  set_target_properties(velmora PROPERTIES INSTALL_RPATH "${velmora_origin_rpath}")
  install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET velmora_ocx)
  # Next to the program, where the host looks for the module.
  set_target_properties(velmora_ocx PROPERTIES INSTALL_RPATH "${velmora_origin_rpath}")
  install(TARGETS velmora_ocx LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS velmora_platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/platform/gdi/fonts.conf DESTINATION ${VELMORA_INSTALL_DATADIR})
unset(velmora_origin_rpath)
