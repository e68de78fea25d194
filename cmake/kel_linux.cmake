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

# Folders that the install (and so the package) makes have these rights,
# whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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

# `cmake --install` puts kelcli in PREFIX/bin with its manual pages and
# documents; `cpack` (in the build folder) makes a Debian package of them.
include(${CMAKE_CURRENT_LIST_DIR}/kel_linux_package.cmake)
