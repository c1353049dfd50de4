# The program Tabforge: the window frmTabforge over BuildTable. It reads and
# writes in its own directory, so the build puts copies of the text sources
# beside it (re-copied when they change): build/Resource/Tabforge is ready to
# build the tables there.
if(NOT DUVALINE_GUI)
    return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(tabforge_window STATIC frmTabforge.cpp)
set_target_properties(tabforge_window PROPERTIES AUTOMOC ON)
target_include_directories(tabforge_window PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
target_link_libraries(tabforge_window PUBLIC Qt6::Widgets duvaline::ui duvaline::tabforge_build)

set(_tabforge_sources)
foreach(name BIG5.TXT GB.TXT)
    add_custom_command(
        OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${name}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_CURRENT_SOURCE_DIR}/${name}" "${CMAKE_CURRENT_BINARY_DIR}/${name}"
        DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${name}"
        COMMENT "Copying ${name} beside Tabforge"
        VERBATIM)
    list(APPEND _tabforge_sources "${CMAKE_CURRENT_BINARY_DIR}/${name}")
endforeach()

add_executable(Tabforge tabforge_main.cpp ${_tabforge_sources})
set_target_properties(Tabforge PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
target_link_libraries(Tabforge PRIVATE tabforge_window)
