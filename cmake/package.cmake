# The Debian package (scripts/package runs cpack on a release tree configured with
# the prefix /usr) and the AppStream metadata that software centres read.

# The program's own licence, the one place to change it: the package's copyright
# file, its archive section and the AppStream metadata follow it. It is the GPL
# because the program links Rubber Band (GPL-2.0-or-later); LICENSE and
# NOTICE.txt say the same.
set(SORVANE_LICENSE "GPL-3.0-or-later")
set(SORVANE_LICENSE_TEXT
    "This program is free software: you can redistribute it and/or modify\n\
it under the terms of the GNU General Public License as published by\n\
the Free Software Foundation, either version 3 of the License, or\n\
(at your option) any later version.\n\
\n\
This program is distributed in the hope that it will be useful,\n\
but WITHOUT ANY WARRANTY; without even the implied warranty of\n\
MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the\n\
GNU General Public License for more details.\n\
\n\
On Debian systems, the complete text of the GNU General Public License\n\
version 3 can be found in /usr/share/common-licenses/GPL-3; it is also in\n\
/usr/lib/sorvane/licenses/GPL-3.txt beside the licences of the libraries\n\
the program uses (NOTICE.txt lists them).")
# Date of the release named in the changelog and the AppStream metadata.
set(SORVANE_RELEASE_DATE "2026-12-14")

set(SORVANE_APP_ID "example.sorvane.Sorvane")
set(SORVANE_HOMEPAGE "https://sorvane.example")
set(SORVANE_MAINTAINER "Sorvane developers <sorvane@sorvane.example>")
if(SORVANE_LICENSE MATCHES "^LicenseRef-")
  set(SORVANE_DEB_SECTION "non-free/sound")
else()
  set(SORVANE_DEB_SECTION "sound")
endif()

# The MIME types the desktop entry declares, given again to AppStream.
file(READ ${CMAKE_SOURCE_DIR}/resources/desktop/sorvane.desktop desktop_entry)
string(REGEX MATCH "\nMimeType=([^\n]*)" mime_line "${desktop_entry}")
set(mime_list "${CMAKE_MATCH_1}") # ";"-separated, which is a CMake list
set(SORVANE_METAINFO_MEDIATYPES "")
foreach(m IN LISTS mime_list)
  if(m STREQUAL "")
    continue()
  endif()
  string(APPEND SORVANE_METAINFO_MEDIATYPES "    <mediatype>${m}</mediatype>\n")
endforeach()

# Continuation lines of a copyright field start with a space, blank ones read " .".
string(REPLACE "\n" "\n " SORVANE_LICENSE_TEXT_INDENTED "${SORVANE_LICENSE_TEXT}")
string(REPLACE "\n \n" "\n .\n" SORVANE_LICENSE_TEXT_INDENTED "${SORVANE_LICENSE_TEXT_INDENTED}")

string(SUBSTRING "${SORVANE_RELEASE_DATE}" 0 4 SORVANE_RELEASE_YEAR)

set(gen ${CMAKE_BINARY_DIR}/package)
configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/sorvane.metainfo.xml.in
               ${gen}/${SORVANE_APP_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/copyright.in ${gen}/copyright @ONLY)
# The changelog's date is the release's, not the build's.
execute_process(COMMAND date -u -R -d "${SORVANE_RELEASE_DATE} 12:00:00" OUTPUT_VARIABLE SORVANE_CHANGELOG_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/changelog.in ${gen}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/sorvane.1 ${gen}/sorvane.1 COPYONLY)
# gzip -n: no name or time stamp inside, so the package is the same from build to build.
execute_process(COMMAND gzip -9nf ${gen}/changelog ${gen}/sorvane.1 COMMAND_ERROR_IS_FATAL ANY)

install(FILES ${gen}/${SORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${gen}/sorvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# What only the package manager reads, in the tree the package is made from.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  install(FILES ${gen}/copyright ${gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sorvane)
  install(FILES resources/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME sorvane)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package_strip.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SORVANE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION "${SORVANE_DEB_SECTION}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; the platform plugins that draw the window
# are loaded at run time, so no library lookup finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Chinese text needs a CJK font; sound goes through a PulseAudio server (or PipeWire's).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, pulseaudio | pipewire-pulse, qt6-translations-l10n")
file(READ ${CMAKE_SOURCE_DIR}/resources/debian/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
string(STRIP "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
include(CPack)
# Read above at configure time: an edit must configure again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/resources/desktop/sorvane.desktop ${CMAKE_SOURCE_DIR}/resources/debian/description
             ${CMAKE_SOURCE_DIR}/src/app_identity.h)
