# cmake -DBUILD_DIR=... -DCONSUMER=... -DWORK=... -DCONFIG=... -DVERSION=... -P run_install_test.cmake
function(step)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
    endif()
    set(step_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")
set(config_args)
if(CONFIG)
    set(config_args --config "${CONFIG}")
endif()

step("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})

# The command comes along and runs from the installed tree.
step("${prefix}/bin/duvaline" --version)
if(NOT step_output STREQUAL "duvaline ${VERSION}\n")
    message(FATAL_ERROR "installed duvaline --version printed '${step_output}'")
endif()

step("${CMAKE_COMMAND}" -S "${CONSUMER}" -B "${WORK}/build" "-DCMAKE_PREFIX_PATH=${prefix}"
     -DCMAKE_BUILD_TYPE=Release "-DDUVALINE_VERSION=${VERSION}")
step("${CMAKE_COMMAND}" --build "${WORK}/build")
step("${WORK}/build/with_tables")
step("${WORK}/build/without_tables")
file(REMOVE_RECURSE "${WORK}")
