# Where the installed files go below the prefix, and the build tree laid out the same way
# for the files that are found relative to one another (Debian's layout):
#   bin/velmora                           the host program
#   lib/<multiarch>/velmora/              VELMORA.OCX and the platform library, private to
#                                         velmora (the host finds the module there)
#   share/velmora/fonts.conf              the font alias file, which the platform library
#                                         finds from its own directory
#   share/doc/velmora/examples/           the example pages
#   share/man/man1/velmora.1.gz, share/bash-completion/completions/velmora
#   lib/<multiarch>/wireshark/plugins/    the dissector, in Wireshark's global Lua plugin
#                                         folder
# (bin/ and share/ are GNUInstallDirs' BINDIR and DATADIR.) `cmake --install BUILD --prefix
# P` puts them in P; the binaries find the platform library through an RPATH relative to
# their own directory, so a prefix can be moved.
include(GNUInstallDirs)
foreach(dir BINDIR LIBDIR DATADIR MANDIR DOCDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} must be relative to the prefix")
  endif()
endforeach()
# Multiarch whatever the prefix: GNUInstallDirs gives it only for /usr, and the package is
# made from a build configured for any prefix.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(velmora_archlibdir lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(velmora_archlibdir ${CMAKE_INSTALL_LIBDIR})
endif()
set(VELMORA_INSTALL_PKGLIBDIR ${velmora_archlibdir}/velmora CACHE STRING
    "folder below the prefix of VELMORA.OCX and the platform library")
set(VELMORA_INSTALL_WIRESHARK_PLUGINDIR ${velmora_archlibdir}/wireshark/plugins CACHE STRING
    "Wireshark's global Lua plugin folder below the prefix")
unset(velmora_archlibdir)
set(VELMORA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/velmora)
foreach(dir PKGLIBDIR WIRESHARK_PLUGINDIR)
  if(IS_ABSOLUTE "${VELMORA_INSTALL_${dir}}")
    message(FATAL_ERROR "VELMORA_INSTALL_${dir} must be relative to the prefix")
  endif()
endforeach()
# From the platform library's directory to the alias file's, and from the program's to the
# module's and the library's.
file(RELATIVE_PATH VELMORA_DATA_FROM_LIBDIR /p/${VELMORA_INSTALL_PKGLIBDIR} /p/${VELMORA_INSTALL_DATADIR})
file(RELATIVE_PATH VELMORA_LIBDIR_FROM_BINDIR /p/${CMAKE_INSTALL_BINDIR} /p/${VELMORA_INSTALL_PKGLIBDIR})
