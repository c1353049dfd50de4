# step(<command> <arg>...): for the test scripts run with cmake -P. Runs the
# command and stops the script with its output if it fails; its output
# (standard output and error together) is left in step_output.
function(step)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
    endif()
    set(step_output "${out}" PARENT_SCOPE)
endfunction()
