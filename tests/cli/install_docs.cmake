# cmake -DBUILD_DIR=... -DWORK=... -P install_docs.cmake
# The command's manual page and bash completion are installed where man and
# bash-completion look for them.
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK}" --component command
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${status}):\n${out}")
endif()
foreach(file share/man/man1/duvaline.1 share/bash-completion/completions/duvaline)
    if(NOT EXISTS "${WORK}/${file}")
        message(FATAL_ERROR "${file} was not installed:\n${out}")
    endif()
endforeach()
file(READ "${WORK}/share/man/man1/duvaline.1" manual)
if(NOT manual MATCHES "^\\.TH DUVALINE 1")
    message(FATAL_ERROR "the installed manual page is no manual page")
endif()
file(REMOVE_RECURSE "${WORK}")
