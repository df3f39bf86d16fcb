# `make install` with DESTDIR, as a packager stages an install: everything
# lands in the staging folder, the MIME and desktop databases refreshed there,
# and nothing changes under PREFIX itself (the running system's databases).
#   cmake -DTACTIVO_SOURCE_DIR=<root> -DBUILD_DIR=<configured and built tree> -DWORK_DIR=<scratch folder>
#         -P StagedInstallTest.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/system")
set(stage "${WORK_DIR}/stage")
# The system's databases, empty: the install may add nothing to them.
file(MAKE_DIRECTORY "${prefix}/share/mime/packages" "${prefix}/share/applications")

# The tree is configured and built, its packages are installed: of the
# target, what runs is the build (nothing left to do) and the install.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL
          make --no-print-directory -C "${TACTIVO_SOURCE_DIR}" install "BUILD_DIR=${BUILD_DIR}" "CONFIGURE=:"
          "PACKAGES=" "JOBS=2" "PREFIX=${prefix}" "DESTDIR=${stage}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make install failed (${status}):\n${output}")
endif()

file(GLOB_RECURSE changed LIST_DIRECTORIES false "${prefix}/*")
if(changed)
  list(JOIN changed "\n  " changed)
  message(FATAL_ERROR "make install with DESTDIR wrote outside it:\n  ${changed}\n${output}")
endif()

set(missing)
foreach(file bin/tactivo share/tactivo/sounds share/applications/tactivo.desktop
             share/applications/mimeinfo.cache share/mime/packages/tactivo.xml share/mime/mime.cache
             share/mime/application/x-tactivo-metronome.xml)
  if(NOT EXISTS "${stage}${prefix}/${file}")
    list(APPEND missing "${file}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "not in the staging folder ${stage}${prefix}:\n  ${missing}\n${output}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
