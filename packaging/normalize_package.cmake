# Run by CPack after it has written the zip (CPACK_POST_BUILD_SCRIPTS): gives the zip bytes
# that depend on the commit alone. Debian's strip-nondeterminism sets each entry's time to the
# commit's time (SOURCE_DATE_EPOCH when set, as the release script sets it, else the time of the
# source tree's last commit), drops the extra fields that hold times and owners, and puts the
# entries in a fixed order. Times are written in UTC, whatever the machine's time zone.
if(NOT CPACK_QUORVANE_STRIP_NONDETERMINISM)
  message(FATAL_ERROR "strip-nondeterminism was not found when the build was configured "
                      "(Debian's strip-nondeterminism package); install it and configure again")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(commit_time "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(
    COMMAND git -C "${CPACK_QUORVANE_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_result ERROR_QUIET)
  if(NOT git_result EQUAL 0)
    message(FATAL_ERROR "the package's entry times come from the commit: set SOURCE_DATE_EPOCH "
                        "or build from a git checkout")
  endif()
endif()
if(NOT commit_time MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no commit time to give the package's entries: '${commit_time}'")
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
            ${CPACK_QUORVANE_STRIP_NONDETERMINISM} --type zip --timestamp ${commit_time} ${package}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip-nondeterminism failed on ${package}")
  endif()
endforeach()
