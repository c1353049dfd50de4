# cmake -DDOCS=FILE[|FILE...] -DWORK=DIR -DKIND=console|pycon
#       [-DCOMMAND_DIR=DIR] [-DPYTHON=EXE -DPYTHONPATH=DIR] -P run_doc_examples.cmake
#
# Runs the examples the pages show and compares what they print.
#   console  every ```console block: each "$ COMMAND" line runs in sh (one
#            scratch directory for all the blocks of a page, in order, with
#            COMMAND_DIR first on PATH, standard error joined to standard
#            output as a terminal shows them), must exit 0 and print exactly
#            the lines that follow it up to the next "$ " line.
#   pycon    every ```pycon block is a doctest session run by PYTHON with
#            PYTHONPATH.
# A page that has none of them fails: a test that checks nothing is no test.
cmake_minimum_required(VERSION 3.25)

set(failures "")

# Runs `command` as the page shows it and compares its output with `expected`.
function(run_console where command expected)
    execute_process(COMMAND sh -c "exec 2>&1\n${command}" WORKING_DIRECTORY "${work}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out)
    if(NOT rc EQUAL 0)
        string(APPEND failures "${where}: `${command}` exited ${rc}; it printed:\n${out}\n")
    elseif(NOT out STREQUAL expected)
        string(APPEND failures "${where}: `${command}` printed\n${out}--- where the page shows\n${expected}---\n")
    endif()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

# A console block's commands, from line `line` of `page`.
function(run_console_block page line body)
    set(command "")
    set(expected "")
    set(command_line ${line})
    while(NOT body STREQUAL "")
        string(FIND "${body}" "\n" nl)
        string(SUBSTRING "${body}" 0 ${nl} l)
        math(EXPR nl "${nl} + 1")
        string(SUBSTRING "${body}" ${nl} -1 body)
        if(l MATCHES "^\\$ (.*)$")
            if(NOT command STREQUAL "")
                run_console("${page}:${command_line}" "${command}" "${expected}")
            endif()
            set(command "${CMAKE_MATCH_1}")
            set(expected "")
            set(command_line ${line})
        elseif(command STREQUAL "")
            string(APPEND failures "${page}:${line}: output shown before any \"$ \" command: ${l}\n")
        else()
            string(APPEND expected "${l}\n")
        endif()
        math(EXPR line "${line} + 1")
    endwhile()
    if(NOT command STREQUAL "")
        run_console("${page}:${command_line}" "${command}" "${expected}")
    endif()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" DOCS "${DOCS}")
if(COMMAND_DIR)
    set(ENV{PATH} "${COMMAND_DIR}:$ENV{PATH}")
endif()
set(ENV{LC_ALL} C.UTF-8)

foreach(page ${DOCS})
    get_filename_component(name "${page}" NAME_WE)
    set(work "${WORK}/${name}")
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}")
    file(READ "${page}" rest)
    set(line 1)
    set(number 0)
    string(LENGTH "```${KIND}\n" fence)
    while(TRUE)
        string(FIND "${rest}" "```${KIND}\n" at)
        if(at LESS 0)
            break()
        endif()
        math(EXPR number "${number} + 1")
        # The block's body starts on the line after its fence.
        string(SUBSTRING "${rest}" 0 ${at} before)
        string(REGEX MATCHALL "\n" newlines "${before}")
        list(LENGTH newlines n)
        math(EXPR line "${line} + ${n} + 1")
        math(EXPR from "${at} + ${fence}")
        string(SUBSTRING "${rest}" ${from} -1 rest)
        string(FIND "${rest}" "```" end)
        if(end LESS 0)
            message(FATAL_ERROR "${page}:${line}: a ```${KIND} block is never closed")
        endif()
        string(SUBSTRING "${rest}" 0 ${end} body)
        string(SUBSTRING "${rest}" ${end} -1 rest)
        if(KIND STREQUAL "pycon")
            set(session "${work}/block${number}.txt")
            file(WRITE "${session}" "${body}")
            execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${PYTHONPATH}" PYTHONDONTWRITEBYTECODE=1
                    "${PYTHON}" -m doctest "${session}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
            if(NOT rc EQUAL 0)
                string(APPEND failures "${page}:${line}: the Python session fails:\n${out}\n")
            endif()
        else()
            run_console_block("${page}" ${line} "${body}")
        endif()
        string(REGEX MATCHALL "\n" newlines "${body}")
        list(LENGTH newlines n)
        math(EXPR line "${line} + ${n}")
    endwhile()
    if(number EQUAL 0)
        message(FATAL_ERROR "${page} shows no ```${KIND} block")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE "${WORK}")
