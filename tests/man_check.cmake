# Renders a manual page with every groff warning on; any warning fails.
#   cmake -DGROFF=... -DPAGE=... -P man_check.cmake
execute_process(COMMAND "${GROFF}" -ww -man -z "${PAGE}"
                RESULT_VARIABLE rc ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE}: ${rc}\n${warnings}")
endif()
