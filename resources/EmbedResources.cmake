# duvaline_embed_resources(<target> TYPE <type> ID <id> FILE <path> [ID <id> FILE <path>]...)
#
# Compiles each file into <target> as resource <type>/<id>, found at run time
# with resources::LoadResData(id, type); the file is re-embedded whenever it
# changes. A program's own resources are found before those a library
# carries: embedding GB.DAT and BIG5.DAT as "INS" 101 and 102 replaces the
# tables built into the library duvaline. The target must link the library
# that provides resources::Registration: from the installed package the
# function links duvaline::duvaline itself; in the source tree the target
# links duvaline::duvaline or the module's own libraries (never both).
function(duvaline_embed_resources target)
    # Found from the function's own file, so that any project including this
    # file, from any directory, can call it.
    set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_file.cmake")
    get_property(header GLOBAL PROPERTY DUVALINE_EMBED_HEADER)
    if(NOT header)
        set(header "resources/resources.h")
    endif()
    get_property(link GLOBAL PROPERTY DUVALINE_EMBED_LINK)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "TYPE" "")
    if(NOT arg_TYPE)
        message(FATAL_ERROR "duvaline_embed_resources: TYPE is required")
    endif()
    set(rest ${arg_UNPARSED_ARGUMENTS})
    list(LENGTH rest n)
    math(EXPR odd "${n} % 4")
    if(n EQUAL 0 OR NOT odd EQUAL 0)
        message(FATAL_ERROR "duvaline_embed_resources: expected ID <id> FILE <path> pairs")
    endif()
    while(rest)
        list(POP_FRONT rest kw_id id kw_file file)
        if(NOT kw_id STREQUAL "ID" OR NOT kw_file STREQUAL "FILE")
            message(FATAL_ERROR "duvaline_embed_resources: expected ID <id> FILE <path>, got ${kw_id} ${id} ${kw_file} ${file}")
        endif()
        get_filename_component(file "${file}" ABSOLUTE)
        set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_res_${arg_TYPE}_${id}.cpp")
        add_custom_command(
            OUTPUT "${out}"
            COMMAND "${CMAKE_COMMAND}" -DIN=${file} -DOUT=${out} -DTYPE=${arg_TYPE} -DID=${id}
                    -DHEADER=${header} -P "${script}"
            DEPENDS "${file}" "${script}"
            COMMENT "Embedding ${file} as resource ${arg_TYPE} ${id}"
            VERBATIM)
        target_sources(${target} PRIVATE "${out}")
    endwhile()
    if(link)
        target_link_libraries(${target} PRIVATE ${link})
    endif()
endfunction()
