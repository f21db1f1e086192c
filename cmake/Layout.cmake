# Where the installed files go below the prefix, and the build tree laid out the same way
# for the files that are found relative to one another:
#   bin/    velmora and VELMORA.OCX (the host looks for the module next to itself)
#   lib/    the platform library
#   share/velmora/fonts.conf, the font alias file that the platform library finds from
#           its own directory
# (bin/, lib/ and share/ are GNUInstallDirs' BINDIR, LIBDIR and DATADIR.)
# `cmake --install BUILD --prefix P` puts them in P; the binaries find the platform library
# through an RPATH relative to their own directory.
include(GNUInstallDirs)
foreach(dir BINDIR LIBDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} must be relative to the prefix")
  endif()
endforeach()
set(VELMORA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/velmora)
# From the platform library's directory to the alias file's, and from the programs' to the
# library's.
file(RELATIVE_PATH VELMORA_DATA_FROM_LIBDIR /p/${CMAKE_INSTALL_LIBDIR} /p/${VELMORA_INSTALL_DATADIR})
file(RELATIVE_PATH VELMORA_LIBDIR_FROM_BINDIR /p/${CMAKE_INSTALL_BINDIR} /p/${CMAKE_INSTALL_LIBDIR})
