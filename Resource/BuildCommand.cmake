# buildtable SOURCE TARGET ENTRIES: BuildTable without a window. It makes the
# shipped GB.DAT and BIG5.DAT from GB.TXT and BIG5.TXT.
add_executable(buildtable build_command.cpp)
target_link_libraries(buildtable PRIVATE duvaline::tabforge_build)

# `cmake --build <dir> --target tabforge_tables` makes both DAT files again
# from their text sources in this directory, and replaces them only when both
# built (build_tables.cmake).
add_custom_target(tabforge_tables
    COMMAND "${CMAKE_COMMAND}" -DBUILDTABLE=$<TARGET_FILE:buildtable> "-DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}"
        "-DWORK=${CMAKE_CURRENT_BINARY_DIR}/tables" -P "${CMAKE_CURRENT_SOURCE_DIR}/build_tables.cmake"
    COMMENT "Building Resource/GB.DAT and Resource/BIG5.DAT from their text sources"
    VERBATIM)
