# cmake --build build --target package: Debian packages (CPack DEB), one per
# component of cmake/Install.cmake, installed under /usr:
#   libduvaline-dev  headers, the static library (or the shared one's link),
#                    the CMake and pkg-config packages, GB.DAT and BIG5.DAT
#   libduvaline0     the shared library (BUILD_SHARED_LIBS=ON only)
#   duvaline         the command, with its manual page where there is one
#   duvaline-gui     duvaline-demo and duvaline-tabforge (DUVALINE_GUI=ON)
# Each holds LICENSE and NOTICE in /usr/share/doc/<package>/. Dependencies on
# system libraries come from dpkg-shlibdeps.
if(NOT PROJECT_IS_TOP_LEVEL)
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duvaline)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Duvaline")
set(CPACK_PACKAGE_CONTACT "Duvaline developers <duvaline@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Chinese text between GB2312 (simplified) and Big5 (traditional)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${DUVALINE_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shared library is found in the build tree, not on the system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/duvaline")

set(_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
foreach(component library development command gui)
    string(TOUPPER ${component} C)
    set(CPACK_DEBIAN_${C}_PACKAGE_NAME "${DUVALINE_PACKAGE_${component}}")
endforeach()

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "Chinese simplified/traditional conversion library
 The library duvaline converts Chinese text between GB2312 (simplified) and
 Big5 (traditional) characters, by phrase or by character, in UTF-8 or in
 the legacy encodings, and detects the encoding a text is in.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Chinese simplified/traditional conversion library (development files)
 Headers under /usr/include/duvaline, the library to link, the CMake package
 (find_package(duvaline), target duvaline::duvaline), duvaline.pc for
 pkg-config, and the code tables GB.DAT and BIG5.DAT for programs that embed
 them themselves.")

set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION text)
set(CPACK_DEBIAN_COMMAND_DESCRIPTION "Chinese simplified/traditional text converter
 The command duvaline converts files and pipes between GB2312 and Big5, and
 between their characters in UTF-8, and tells Big5 text from GB text.")

set(CPACK_DEBIAN_GUI_PACKAGE_SECTION text)
set(CPACK_DEBIAN_GUI_DESCRIPTION "Chinese simplified/traditional conversion windows
 duvaline-demo converts the text of a window between GB2312 and Big5;
 duvaline-tabforge builds the binary code tables from their text sources.")

if(BUILD_SHARED_LIBS)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${DUVALINE_PACKAGE_library} (= ${_deb_version})")
    set(CPACK_DEBIAN_COMMAND_PACKAGE_DEPENDS "${DUVALINE_PACKAGE_library} (= ${_deb_version})")
endif()

include(CPack)
