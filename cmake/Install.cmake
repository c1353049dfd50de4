# cmake --install: the library duvaline (libduvaline.a, or libduvaline.so.MAJOR
# with BUILD_SHARED_LIBS) with its headers under include/duvaline/, the CMake
# package (find_package(duvaline): duvaline::duvaline and the function
# duvaline_embed_resources), duvaline.pc, the shipped tables in
# share/duvaline/, the command duvaline, the windows as duvaline-demo and
# duvaline-tabforge, and LICENSE and NOTICE beside each package's files.
#
# Components, one Debian package each (cmake/Packages.cmake): library (the
# shared library), development (headers, static library or link, packages,
# tables), command, gui, python (the Python package, where it is built).
set(DUVALINE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/duvaline")
set(DUVALINE_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/duvaline")
set(DUVALINE_PACKAGE_library "libduvaline${PROJECT_VERSION_MAJOR}")
set(DUVALINE_PACKAGE_development "libduvaline-dev")
set(DUVALINE_PACKAGE_command "duvaline")
set(DUVALINE_PACKAGE_gui "duvaline-gui")
set(DUVALINE_PACKAGE_python "python3-duvaline")
# Whoever builds the packages names themselves here (Maintainer, changelog).
set(DUVALINE_PACKAGE_MAINTAINER "Duvaline developers <duvaline@example.org>" CACHE STRING
    "The maintainer of the Debian packages, as Name <address>")

install(TARGETS duvaline
    EXPORT duvalineTargets
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT library NAMELINK_COMPONENT development)
set(DUVALINE_COMPONENTS development command)

# _duvaline_strip(<installed file> <component> [<strip option>...]): strips
# the file under cmake --install --strip (and in CPack's packages), as
# install(TARGETS) does programs and shared libraries.
function(_duvaline_strip file component)
    list(JOIN ARGN " " options)
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" ${options} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\")
        endif()" COMPONENT ${component})
endfunction()
if(NOT BUILD_SHARED_LIBS)
    # The static library keeps its symbols, not its debug information.
    _duvaline_strip("${CMAKE_INSTALL_LIBDIR}/libduvaline.a" development --strip-debug --enable-deterministic-archives)
endif()
if(BUILD_SHARED_LIBS)
    list(PREPEND DUVALINE_COMPONENTS library)
endif()

# Headers: the facade, and the module as other programs take it in, each
# under include/duvaline/ (<duvaline/duvaline.h>, <duvaline/convert/basBIG2GB.h>).
install(FILES duvaline/duvaline.h duvaline/export.h "${PROJECT_BINARY_DIR}/include/duvaline/version.h"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/duvaline" COMPONENT development)
install(FILES convert/basBIG2GB.h DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/duvaline/convert" COMPONENT development)
install(FILES codepage/codepage.h DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/duvaline/codepage" COMPONENT development)
install(FILES resources/resources.h DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/duvaline/resources"
    COMPONENT development)
# The tables the library carries, for programs that embed them themselves.
install(FILES Resource/GB.DAT Resource/BIG5.DAT DESTINATION "${DUVALINE_INSTALL_DATADIR}" COMPONENT development)

# The CMake package.
include(CMakePackageConfigHelpers)
install(EXPORT duvalineTargets
    NAMESPACE duvaline::
    DESTINATION "${DUVALINE_INSTALL_CMAKEDIR}"
    COMPONENT development)
configure_package_config_file(cmake/duvalineConfig.cmake.in
    "${PROJECT_BINARY_DIR}/duvalineConfig.cmake"
    INSTALL_DESTINATION "${DUVALINE_INSTALL_CMAKEDIR}"
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR DUVALINE_INSTALL_DATADIR)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/duvalineConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/duvalineConfig.cmake"
    "${PROJECT_BINARY_DIR}/duvalineConfigVersion.cmake"
    resources/EmbedResources.cmake
    resources/embed_file.cmake
    DESTINATION "${DUVALINE_INSTALL_CMAKEDIR}"
    COMPONENT development)

# The pkg-config file, with paths relative to its own place so that the
# installed tree can move (cmake --install --prefix, dpkg -x).
set(_pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(DUVALINE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
    file(RELATIVE_PATH _up "/root/${_pc_dir}" "/root")
    string(REGEX REPLACE "/$" "" _up "${_up}")
    set(DUVALINE_PC_PREFIX "\${pcfiledir}/${_up}")
endif()
configure_file(cmake/duvaline.pc.in "${PROJECT_BINARY_DIR}/duvaline.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/duvaline.pc" DESTINATION "${_pc_dir}" COMPONENT development)

# The command (its manual page and bash completion below). It is linked
# statically for its start-up time (cli/CMakeLists.txt); the Debian package
# says so to lintian.
if(TARGET duvaline_command)
    install(TARGETS duvaline_command RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT command)
    get_target_property(_command_links duvaline_command LINK_OPTIONS)
    if("-static" IN_LIST _command_links)
        install(FILES cmake/duvaline.lintian-overrides DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
            RENAME duvaline COMPONENT command)
    endif()
endif()

# The windows, under names that can't clash with other programs'. Tabforge
# reads its text sources from, and writes its tables to, its own directory:
# it lives in one of its own with the sources beside it, and bin/ has a
# link to it (Qt finds the directory through the link).
if(TARGET Demo)
    install(PROGRAMS "$<TARGET_FILE:Demo>" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME duvaline-demo
        COMPONENT gui)
    _duvaline_strip("${CMAKE_INSTALL_BINDIR}/duvaline-demo" gui)
endif()
if(TARGET Tabforge)
    set(_tabforge_dir "${CMAKE_INSTALL_LIBEXECDIR}/duvaline/Resource")
    install(PROGRAMS "$<TARGET_FILE:Tabforge>" DESTINATION "${_tabforge_dir}" RENAME duvaline-tabforge
        COMPONENT gui)
    _duvaline_strip("${_tabforge_dir}/duvaline-tabforge" gui)
    install(FILES Resource/GB.TXT Resource/BIG5.TXT DESTINATION "${_tabforge_dir}" COMPONENT gui)
    file(RELATIVE_PATH _tabforge_link "/root/${CMAKE_INSTALL_BINDIR}" "/root/${_tabforge_dir}/duvaline-tabforge")
    install(CODE "
        set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        file(MAKE_DIRECTORY \"\${_bin}\")
        file(CREATE_LINK \"${_tabforge_link}\" \"\${_bin}/duvaline-tabforge\" SYMBOLIC)
        message(STATUS \"Installing: \${_bin}/duvaline-tabforge -> ${_tabforge_link}\")"
        COMPONENT gui)
endif()
if(TARGET Demo OR TARGET Tabforge)
    list(APPEND DUVALINE_COMPONENTS gui)
endif()
# The Python package (python/CMakeLists.txt installs it).
if(TARGET duvaline_python)
    list(APPEND DUVALINE_COMPONENTS python)
endif()

# In each package's documentation: the licence, the notice for the data, the
# same in Debian's machine-readable form (copyright) and a changelog.
string(TIMESTAMP _changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(cmake/changelog.Debian.in "${PROJECT_BINARY_DIR}/changelog.Debian" @ONLY)
execute_process(COMMAND gzip -9n -c "${PROJECT_BINARY_DIR}/changelog.Debian"
    OUTPUT_FILE "${PROJECT_BINARY_DIR}/changelog.Debian.gz" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${PROJECT_BINARY_DIR}/changelog.Debian (gzip)")
endif()
foreach(component ${DUVALINE_COMPONENTS})
    set(_doc "${CMAKE_INSTALL_DATAROOTDIR}/doc/${DUVALINE_PACKAGE_${component}}")
    install(FILES LICENSE NOTICE cmake/copyright "${PROJECT_BINARY_DIR}/changelog.Debian.gz" DESTINATION "${_doc}"
        COMPONENT ${component})
endforeach()

# _duvaline_manual(<name> <manual page> <component>): installs the manual
# page (made in the build tree), compressed as manual pages are installed.
function(_duvaline_manual name page component)
    add_custom_command(OUTPUT "${page}.gz"
        COMMAND gzip -9nkf "${page}"
        DEPENDS "${page}"
        COMMENT "Compressing the manual page ${name}"
        VERBATIM)
    add_custom_target(${name}_manual ALL DEPENDS "${page}.gz")
    install(FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT ${component})
endfunction()

# The windows' manual pages.
foreach(window demo/duvaline-demo Resource/duvaline-tabforge)
    get_filename_component(_name "${window}" NAME)
    if(TARGET Demo AND _name STREQUAL "duvaline-demo" OR TARGET Tabforge AND _name STREQUAL "duvaline-tabforge")
        configure_file(${window}.1.in "${PROJECT_BINARY_DIR}/${window}.1" @ONLY)
        _duvaline_manual(${_name} "${PROJECT_BINARY_DIR}/${window}.1" gui)
    endif()
endforeach()

# The command's manual page and its bash completion.
if(TARGET duvaline_command)
    _duvaline_manual(duvaline "${PROJECT_BINARY_DIR}/cli/duvaline.1" command)
    install(FILES cli/duvaline.bash RENAME duvaline
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" COMPONENT command)
endif()
