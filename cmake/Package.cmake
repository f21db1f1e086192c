# The Debian package, made by CPack from a build of this tree (scripts/package, or
# `cpack -G DEB` in the build folder): what `cmake --install` puts into a prefix (Install.cmake),
# below /usr, with the dependencies dpkg-shlibdeps finds in the binaries. Included after
# Install.cmake.

# The version has one home, the host's version.h, which the module's version block matches.
file(STRINGS ${PROJECT_SOURCE_DIR}/host/version.h velmora_version_line REGEX "kVersion = ")
string(REGEX MATCH "[0-9][0-9.]*" VELMORA_VERSION "${velmora_version_line}")
set(VELMORA_MAINTAINER "Kelvane <velmora@kelvane.invalid>")

# Debian's own documents of a package: the copyright file and a changelog, compressed.
string(TIMESTAMP VELMORA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(velmora_debian ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${velmora_debian}/changelog @ONLY)
add_custom_command(
  OUTPUT ${velmora_debian}/changelog.gz
  COMMAND gzip -9nc ${velmora_debian}/changelog > ${velmora_debian}/changelog.gz
  DEPENDS ${velmora_debian}/changelog)
add_custom_target(velmora_debian_changelog ALL DEPENDS ${velmora_debian}/changelog.gz)
install(FILES ${velmora_debian}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
unset(velmora_debian)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${VELMORA_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELMORA_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live-video control over UDP, and its container program")
# Lines of at most 80 characters, as Debian's tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "A live-video control: a sender captures frames, burns the user's name in,\n"
       "encodes them to MPEG-4 with xvidcore and sends them over UDP (unicast or\n"
       "IPv4 multicast); a receiver reassembles, decodes and draws them. The velmora\n"
       "program registers the control's module (VELMORA.OCX), places controls on a\n"
       "page and drives them: send, recv, loopback, page. A Wireshark dissector of\n"
       "the control's datagrams comes with it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The faces the control names, which fontconfig finds at run time (no library links them).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, fonts-arphic-gkai00mp")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tshark | wireshark, ffmpeg")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
