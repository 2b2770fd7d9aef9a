# The Windows package, quorvane-routines-<version>-win64.zip, made by CPack's ZIP generator
# (`cpack --preset win64` after the win64 build) from the install rules below, so that
# `cmake --install build/win64 --prefix DIR` lays out exactly what the zip holds:
#
#   quorvane-routines-<version>-win64/quorvane_routines.dll
#                                     INSTALL.txt   (generated: it names the version)
#                                     LICENSE
#                                     SHA256SUMS    (of the other three, made at install time)
#
# The zip's bytes depend on the commit alone: after CPack has written it, Debian's
# strip-nondeterminism sets every entry's time to the commit's time and drops the archiver's
# extra fields of times and owners (packaging/normalize_package.cmake).

set(QUORVANE_FOUR_PART_VERSION
  ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
configure_file(${CMAKE_SOURCE_DIR}/packaging/INSTALL.txt.in
  ${CMAKE_BINARY_DIR}/generated/INSTALL.txt @ONLY)

# Files, not the library target: the import library is of no use to the host.
set(QUORVANE_PACKAGE_FILES
  quorvane_routines.dll INSTALL.txt LICENSE)
install(FILES $<TARGET_FILE:quorvane_routines> ${CMAKE_BINARY_DIR}/generated/INSTALL.txt
              ${CMAKE_SOURCE_DIR}/LICENSE
  DESTINATION .)
install(CODE "set(QUORVANE_PACKAGE_FILES \"${QUORVANE_PACKAGE_FILES}\")")
install(CODE [[
  set(package_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(sums "")
  foreach(name IN LISTS QUORVANE_PACKAGE_FILES)
    file(SHA256 "${package_root}/${name}" hash)
    string(APPEND sums "${hash}  ${name}\n")
  endforeach()
  message(STATUS "Writing: ${package_root}/SHA256SUMS")
  file(WRITE "${package_root}/SHA256SUMS" "${sums}")
  file(CHMOD "${package_root}/SHA256SUMS"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
]])

find_program(STRIP_NONDETERMINISM strip-nondeterminism)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quorvane-routines)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(QUORVANE_PACKAGE_NAME quorvane-routines-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_FILE_NAME ${QUORVANE_PACKAGE_NAME})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/normalize_package.cmake)
# Read by the post-build script (CPack passes on the variables named CPACK_*).
set(CPACK_QUORVANE_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_QUORVANE_STRIP_NONDETERMINISM ${STRIP_NONDETERMINISM})
include(CPack)
