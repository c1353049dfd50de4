# cmake --install: the libraries with their headers and a CMake package
# (find_package(duvaline), targets duvaline::codepage, duvaline::resources,
# duvaline::basBIG2GB, the function duvaline_embed_resources), the command
# duvaline, and the window programs when they are part of the build.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DUVALINE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/duvaline")

install(TARGETS codepage resources basBIG2GB
    EXPORT duvalineTargets
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
# Headers keep their folders, under the include directory the targets name.
install(FILES codepage/codepage.h codepage/tables.h codepage/cp936_data.inc
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/duvaline/codepage")
install(FILES convert/basBIG2GB.h convert/pair.h
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/duvaline/convert")
install(FILES resources/resources.h
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/duvaline/resources")

install(EXPORT duvalineTargets
    NAMESPACE duvaline::
    DESTINATION "${DUVALINE_INSTALL_CMAKEDIR}")
configure_package_config_file(cmake/duvalineConfig.cmake.in
    "${PROJECT_BINARY_DIR}/duvalineConfig.cmake"
    INSTALL_DESTINATION "${DUVALINE_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/duvalineConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/duvalineConfig.cmake"
    "${PROJECT_BINARY_DIR}/duvalineConfigVersion.cmake"
    resources/EmbedResources.cmake
    resources/embed_file.cmake
    DESTINATION "${DUVALINE_INSTALL_CMAKEDIR}")

if(TARGET duvaline_command)
    install(TARGETS duvaline_command RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
if(TARGET Demo)
    install(TARGETS Demo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
# Tabforge reads its text sources from, and writes its tables to, its own
# directory: it gets one of its own with the sources beside it.
if(TARGET Tabforge)
    set(tabforge_dir "${CMAKE_INSTALL_LIBEXECDIR}/duvaline/Resource")
    install(TARGETS Tabforge RUNTIME DESTINATION "${tabforge_dir}")
    install(FILES Resource/GB.TXT Resource/BIG5.TXT DESTINATION "${tabforge_dir}")
endif()

# The command's manual page and bash completion.
if(TARGET duvaline_command)
    install(FILES "${PROJECT_BINARY_DIR}/cli/duvaline.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT command)
    install(FILES cli/duvaline.bash RENAME duvaline
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" COMPONENT command)
endif()
