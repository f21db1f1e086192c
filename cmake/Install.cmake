# What `cmake --install` puts into the prefix (see Layout.cmake): the host program, the
# module and the platform library, the font alias file, the example pages, the manual page,
# the bash completion and the Wireshark dissector. The program and the module find the
# platform library through an RPATH relative to their own folder, so the prefix can be
# moved. Included once every source folder has been added.
if(TARGET velmora)
  set_target_properties(velmora PROPERTIES INSTALL_RPATH "$ORIGIN/${VELMORA_LIBDIR_FROM_BINDIR}")
  install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET velmora_ocx)
  # Beside the platform library.
  set_target_properties(velmora_ocx PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS velmora_ocx LIBRARY DESTINATION ${VELMORA_INSTALL_PKGLIBDIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
install(TARGETS velmora_platform LIBRARY DESTINATION ${VELMORA_INSTALL_PKGLIBDIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${PROJECT_SOURCE_DIR}/platform/gdi/fonts.conf DESTINATION ${VELMORA_INSTALL_DATADIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/velmora.lua
        DESTINATION ${VELMORA_INSTALL_WIRESHARK_PLUGINDIR})

# The manual page and the bash completion, written by the built program from its option
# tables (the same that print --help).
if(TARGET velmora)
  set(velmora_docs ${PROJECT_BINARY_DIR}/docs)
  add_custom_command(
    OUTPUT ${velmora_docs}/velmora.1.gz ${velmora_docs}/velmora.bash-completion
    COMMAND ${CMAKE_COMMAND} -DVELMORA=$<TARGET_FILE:velmora> -DOUT=${velmora_docs}
            -P ${PROJECT_SOURCE_DIR}/cmake/WriteDocs.cmake
    DEPENDS velmora ${PROJECT_SOURCE_DIR}/cmake/WriteDocs.cmake
    COMMENT "Writing velmora's manual page and bash completion"
    VERBATIM)
  add_custom_target(velmora_docs ALL
                    DEPENDS ${velmora_docs}/velmora.1.gz ${velmora_docs}/velmora.bash-completion)
  install(FILES ${velmora_docs}/velmora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${velmora_docs}/velmora.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velmora)
  unset(velmora_docs)
endif()
