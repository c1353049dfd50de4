# cmake -DBUILD_DIR=... -DWORK=... -P install_docs.cmake
# The command's manual page (compressed, as manual pages are installed) and
# bash completion are installed where man and bash-completion look for them.
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK}" --component command
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${status}):\n${out}")
endif()
foreach(file share/man/man1/duvaline.1.gz share/bash-completion/completions/duvaline)
    if(NOT EXISTS "${WORK}/${file}")
        message(FATAL_ERROR "${file} was not installed:\n${out}")
    endif()
endforeach()
execute_process(COMMAND gzip -dc "${WORK}/share/man/man1/duvaline.1.gz" OUTPUT_VARIABLE manual RESULT_VARIABLE status)
if(NOT manual MATCHES "^\\.TH DUVALINE 1")
    message(FATAL_ERROR "the installed manual page is no manual page")
endif()
file(REMOVE_RECURSE "${WORK}")
