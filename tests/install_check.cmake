# Installs the build into a fresh prefix and checks that the programs and
# their manual pages land in the usual places.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
include(GNUInstallDirs)
foreach(f
    "${CMAKE_INSTALL_BINDIR}/picslice${EXE_SUFFIX}"
    "${CMAKE_INSTALL_BINDIR}/dpiclear${EXE_SUFFIX}"
    "${CMAKE_INSTALL_BINDIR}/picjoin${EXE_SUFFIX}"
    "${CMAKE_INSTALL_MANDIR}/man1/picjoin.1"
    "${CMAKE_INSTALL_MANDIR}/man1/picslice.1"
    "${CMAKE_INSTALL_MANDIR}/man1/dpiclear.1"
    "${CMAKE_INSTALL_DATAROOTDIR}/doc/picslice/README.md"
    "${CMAKE_INSTALL_DATAROOTDIR}/doc/picslice/LICENSE"
    "${CMAKE_INSTALL_DATADIR}/picslice/catalogue.schema.json")
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/${CMAKE_INSTALL_BINDIR}/dpiclear${EXE_SUFFIX}"
                OUTPUT_VARIABLE usage RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT usage MATCHES "^DPICLEAR - removes resolution")
  message(FATAL_ERROR "the installed dpiclear does not run: ${rc} ${usage}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
