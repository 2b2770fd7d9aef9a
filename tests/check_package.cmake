# Makes the Windows package as the release does (cpack with the build's CPack configuration),
# unpacks it and checks what it holds: exactly the DLL, INSTALL.txt, LICENSE and SHA256SUMS in
# one top folder, the sums right, the DLL the one the win64 suites ran, LICENSE the repository's.
# Then puts the package suite beside the unpacked DLL, which the next test runs under Wine.
#
#   cmake -DCPACK=... -DBUILD_DIR=... -DSOURCE_DIR=... -DPACKAGE_NAME=... -DMODULE=...
#         -DSUITE=... -DUNPACK_DIR=... -P check_package.cmake
foreach(name CPACK BUILD_DIR SOURCE_DIR PACKAGE_NAME MODULE SUITE UNPACK_DIR)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "${name} is not given")
  endif()
endforeach()

macro(fail text)
  message(FATAL_ERROR "FAIL: ${text}")
endmacro()

execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  fail("cpack failed")
endif()
set(zip ${BUILD_DIR}/package/${PACKAGE_NAME}.zip)
if(NOT EXISTS ${zip})
  fail("cpack made no ${zip}")
endif()

file(REMOVE_RECURSE ${UNPACK_DIR})
file(MAKE_DIRECTORY ${UNPACK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip}
  WORKING_DIRECTORY ${UNPACK_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  fail("cannot unpack ${zip}")
endif()

file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${UNPACK_DIR} ${UNPACK_DIR}/*)
list(SORT entries)
set(expected INSTALL.txt LICENSE SHA256SUMS quorvane_routines.dll)
list(TRANSFORM expected PREPEND ${PACKAGE_NAME}/)
if(NOT entries STREQUAL expected)
  list(JOIN entries " " held)
  fail("the package holds ${held}")
endif()

set(root ${UNPACK_DIR}/${PACKAGE_NAME})
file(STRINGS ${root}/SHA256SUMS lines)
set(summed "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([0-9a-f]+)  ([^ ]+)$")
    fail("SHA256SUMS line '${line}' is not '<sha256>  <name>'")
  endif()
  set(name ${CMAKE_MATCH_2})
  file(SHA256 ${root}/${name} actual)
  if(NOT actual STREQUAL CMAKE_MATCH_1)
    fail("SHA256SUMS says ${CMAKE_MATCH_1} for ${name}, the file's is ${actual}")
  endif()
  list(APPEND summed ${name})
endforeach()
list(SORT summed)
if(NOT summed STREQUAL "INSTALL.txt;LICENSE;quorvane_routines.dll")
  list(JOIN summed " " covered)
  fail("SHA256SUMS covers ${covered}")
endif()

foreach(pair "${MODULE}|quorvane_routines.dll" "${SOURCE_DIR}/LICENSE|LICENSE")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 original)
  list(GET pair 1 name)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${original} ${root}/${name}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    fail("the packaged ${name} differs from ${original}")
  endif()
endforeach()

file(COPY ${SUITE} DESTINATION ${root})
message(STATUS "${zip} holds what it should; the package suite is in ${root}")
