# The native kelcli as a user installs it: the program, its manual pages
# (English, and Korean under the `ko` locale), the copyright file and the
# changelog made from CHANGES.md; and the Debian package of all of them that
# `cpack` makes in the build folder. Included by kel_linux.cmake.

file(STRINGS ${CMAKE_SOURCE_DIR}/app/version.h kel_version_line REGEX "define KEL_VERSION_TEXT")
string(REGEX MATCH "[0-9.]+" kel_version "${kel_version_line}")

# The package's maintainer, "Name <address>". Debian's own tools take it from
# DEBFULLNAME and DEBEMAIL; without them, the name and address git commits
# under in this checkout.
function(kel_default_maintainer result)
  if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(${result} "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>" PARENT_SCOPE)
    return()
  endif()
  find_package(Git QUIET)
  if(NOT GIT_FOUND)
    return()
  endif()
  foreach(key name email)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} config user.${key}
                    OUTPUT_VARIABLE git_${key} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endforeach()
  if(git_name AND git_email)
    set(${result} "${git_name} <${git_email}>" PARENT_SCOPE)
  endif()
endfunction()

if(NOT KEL_DEB_MAINTAINER)
  kel_default_maintainer(kel_maintainer)
  set(KEL_DEB_MAINTAINER "${kel_maintainer}" CACHE STRING
      "Maintainer of the Debian package, \"Name <address>\" (default: DEBFULLNAME and DEBEMAIL, else git's user)" FORCE)
endif()
if(NOT KEL_DEB_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(WARNING "The Debian package needs a maintainer, \"Name <address>\": set KEL_DEB_MAINTAINER "
                  "(-DKEL_DEB_MAINTAINER=...), or DEBFULLNAME and DEBEMAIL, before configuring; "
                  "cpack stops without one. Now: \"${KEL_DEB_MAINTAINER}\"")
endif()

# Documents are compressed at build time, with no name or time in the gzip
# header, so the same sources give the same bytes.
set(kel_docs_out ${CMAKE_BINARY_DIR}/package-docs)
set(kel_changes ${CMAKE_SOURCE_DIR}/CHANGES.md)
# Rewritten only when the setting changes: the changelog's trailer names it.
file(CONFIGURE OUTPUT ${kel_docs_out}/maintainer CONTENT "${KEL_DEB_MAINTAINER}\n")
set(kel_manual_pages "")
foreach(page kelcli.1 kelcli.ko.1)
  add_custom_command(
    OUTPUT ${kel_docs_out}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kel_docs_out}
    COMMAND sh -c "gzip -9 -n -c \"$1\" >\"$2\"" gzip_page ${CMAKE_SOURCE_DIR}/docs/man/${page}
            ${kel_docs_out}/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}
    VERBATIM)
  list(APPEND kel_manual_pages ${kel_docs_out}/${page}.gz)
endforeach()
set(kel_package_docs ${kel_manual_pages})
if(EXISTS ${kel_changes})
  add_custom_command(
    OUTPUT ${kel_docs_out}/changelog.gz
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/deb_changelog.py --changes ${kel_changes} --package kelcli
            --version ${kel_version} --maintainer "${KEL_DEB_MAINTAINER}" --out ${kel_docs_out}/changelog.gz
    DEPENDS ${kel_changes} ${CMAKE_SOURCE_DIR}/tools/deb_changelog.py ${CMAKE_SOURCE_DIR}/app/version.h
            ${kel_docs_out}/maintainer
    COMMENT "Changelog of the package from CHANGES.md" VERBATIM)
  list(APPEND kel_package_docs ${kel_docs_out}/changelog.gz)
  # Natively built, the package is a native one: its changelog is changelog.gz.
  install(FILES ${kel_docs_out}/changelog.gz DESTINATION share/doc/kelcli)
else()
  # The program still builds and installs; lintian on the package then says
  # that the changelog is missing.
  message(WARNING "${kel_changes} is missing: the package gets no changelog")
endif()
add_custom_target(kel_package_docs ALL DEPENDS ${kel_package_docs})

install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION share/doc/kelcli)
install(FILES ${kel_docs_out}/kelcli.1.gz DESTINATION share/man/man1)
install(FILES ${kel_docs_out}/kelcli.ko.1.gz DESTINATION share/man/ko/man1 RENAME kelcli.1.gz)

# The package's dependencies are the C and C++ run-time libraries only, found
# by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelcli)
set(CPACK_PACKAGE_VERSION ${kel_version})
set(CPACK_PACKAGE_VENDOR "kel")
set(CPACK_PACKAGE_CONTACT "${KEL_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KEL_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "firmware downloader for serial devices (download-mode frame, XMODEM-1K)")
set(CPACK_PACKAGE_DESCRIPTION [=[
kelcli downloads one firmware image into a device over a serial port: it
sends a fixed 47-byte download-mode frame at the chosen speed (9600 to 115200
bit/s), then the image by XMODEM-1K at 115200 bit/s, with CRC-16 or an 8-bit
checksum as the device asks.

It shows the progress on the terminal, can keep a time-stamped log of every
block sent and every reply, stops cleanly on Ctrl+C or after a time limit,
and exits with a status that scripts can test. As a production station it
flashes several ports at once, or every serial device that is plugged in,
and appends one CSV line per unit to a record.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The station's --database loads unixODBC at run time, only when asked for:
# suggested, never a dependency.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "unixodbc")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Read by cpack when it packs: the file times come from the commit.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/package_time.cmake.in
               ${CMAKE_BINARY_DIR}/kel_package_time.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/kel_package_time.cmake)
include(CPack)
