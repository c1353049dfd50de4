# cmake -DBUILDTABLE=<buildtable> -DSOURCE_DIR=<dir> -DWORK=<dir> -P build_tables.cmake
# Builds GB.DAT and BIG5.DAT from GB.TXT and BIG5.TXT of SOURCE_DIR into the
# scratch directory WORK, then replaces the two in SOURCE_DIR, only when both
# builds succeeded: a failed build leaves both as they were, buildtable's
# messages saying which line of which file failed. A table that comes out
# as it was is left untouched, so nothing that embeds it is rebuilt.
foreach(var BUILDTABLE SOURCE_DIR WORK)
    if(NOT ${var})
        message(FATAL_ERROR "build_tables.cmake: ${var} is not set")
    endif()
endforeach()

# Source, table and its number of entries.
set(tables "GB.TXT GB.DAT 8178" "BIG5.TXT BIG5.DAT 14758")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(table IN LISTS tables)
    separate_arguments(table)
    list(GET table 0 source)
    list(GET table 1 target)
    list(GET table 2 entries)
    execute_process(COMMAND "${BUILDTABLE}" "${SOURCE_DIR}/${source}" "${WORK}/${target}" ${entries}
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        file(REMOVE_RECURSE "${WORK}")
        message(FATAL_ERROR "tabforge_tables: ${SOURCE_DIR}/${source} did not build (see above); "
            "GB.DAT and BIG5.DAT were left as they were")
    endif()
endforeach()

# Each new table goes beside the old one under another name first, so that
# the rename over it is atomic.
foreach(target GB.DAT BIG5.DAT)
    set(old "${SOURCE_DIR}/${target}")
    if(EXISTS "${old}")
        file(SHA256 "${old}" before)
        file(SHA256 "${WORK}/${target}" after)
        if(before STREQUAL after)
            continue()
        endif()
    endif()
    file(COPY_FILE "${WORK}/${target}" "${SOURCE_DIR}/.${target}.new")
    file(RENAME "${SOURCE_DIR}/.${target}.new" "${old}")
    message(STATUS "tabforge_tables: ${old} replaced")
endforeach()
file(REMOVE_RECURSE "${WORK}")
