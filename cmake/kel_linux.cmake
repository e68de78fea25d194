# The native Linux build: kelcli on the shared transfer, serial link, run
# path and console pieces, with the POSIX implementations of their platform
# seams (the posix/ folders). Included by the top-level CMakeLists.txt.

# UTF-8 sources stay UTF-8: on Linux the console speaks UTF-8.
add_compile_options(-Wall -Wextra)
find_package(Threads REQUIRED)

# The native tests run with AddressSanitizer and UndefinedBehaviorSanitizer.
option(KEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

add_subdirectory(serial)
add_subdirectory(transfer)
add_subdirectory(download)
add_subdirectory(cli)

if(KEL_BUILD_TESTS)
  enable_testing()
  set(INSTALL_GTEST OFF CACHE BOOL "GoogleTest is for the tests only, never installed" FORCE)
  add_subdirectory(tests/posix)
  # The sender in a simulated world (virtual time), searched over faults.
  add_subdirectory(tests/sim)
endif()

# `cmake --install` puts kelcli in PREFIX/bin; `cpack` (in the build folder)
# makes a Debian package of it, with the C and C++ run-time libraries as its
# only dependencies, found by dpkg-shlibdeps.
file(STRINGS ${CMAKE_SOURCE_DIR}/app/version.h kel_version_line REGEX "define KEL_VERSION_TEXT")
string(REGEX MATCH "[0-9.]+" kel_version "${kel_version_line}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelcli)
set(CPACK_PACKAGE_VERSION ${kel_version})
set(CPACK_PACKAGE_VENDOR "kel")
set(CPACK_PACKAGE_CONTACT "kel developers <kel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Downloads a firmware image into a device over a serial port (download-mode frame, XMODEM-1K)")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
