# buildtable SOURCE TARGET ENTRIES: BuildTable without a window. It makes the
# shipped GB.DAT and BIG5.DAT from GB.TXT and BIG5.TXT.
add_executable(buildtable build_command.cpp)
target_link_libraries(buildtable PRIVATE duvaline::tabforge_build)

# `cmake --build <dir> --target tabforge_tables` makes both DAT files again
# in this directory from their text sources (the old files are removed first,
# since BuildTable never overwrites).
add_custom_target(tabforge_tables
    COMMAND ${CMAKE_COMMAND} -E rm -f GB.DAT BIG5.DAT
    COMMAND buildtable GB.TXT GB.DAT 8178
    COMMAND buildtable BIG5.TXT BIG5.DAT 14758
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "Building Resource/GB.DAT and Resource/BIG5.DAT from their text sources"
    VERBATIM)
