# cmake --build build --target package: Debian packages (CPack DEB), one per
# component of cmake/Install.cmake, installed under /usr:
#   libduvaline-dev   headers, the static library (or the shared one's link),
#                     the CMake and pkg-config packages, GB.DAT and BIG5.DAT
#   libduvaline0      the shared library (BUILD_SHARED_LIBS=ON only)
#   duvaline          the command, with its manual page
#   duvaline-gui      duvaline-demo and duvaline-tabforge (with the windows)
#   python3-duvaline  the Python package (with the Python module)
# Each holds copyright (DEP-5), NOTICE, LICENSE and changelog.Debian.gz in
# /usr/share/doc/<package>/. Programs and libraries are stripped.
# Dependencies on system libraries come from dpkg-shlibdeps.
if(NOT PROJECT_IS_TOP_LEVEL)
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duvaline)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Duvaline")
set(CPACK_PACKAGE_CONTACT "${DUVALINE_PACKAGE_MAINTAINER}")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before each
# package's own summary line.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${DUVALINE_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped programs and libraries, without debug packages: CPack's -dbgsym
# packages (CPACK_DEBIAN_DEBUGINFO_PACKAGE) list their files under the
# build's paths in md5sums and carry no copyright.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared library is found in the build tree, not on the system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/duvaline")

set(_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
foreach(component library development command gui python)
    string(TOUPPER ${component} C)
    set(CPACK_DEBIAN_${C}_PACKAGE_NAME "${DUVALINE_PACKAGE_${component}}")
endforeach()

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The shared library's shlibs file, for the packages built against it, and
# ldconfig run when it is installed or removed.
if(BUILD_SHARED_LIBS)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    file(WRITE "${PROJECT_BINARY_DIR}/deb-library/triggers" "activate-noawait ldconfig\n")
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/deb-library/triggers")
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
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
# A font with the Chinese characters, without which every one is an empty
# box, and Qt's own texts (a text box's menu) in the user's language.
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Chinese simplified/traditional conversion for Python 3
The module duvaline converts str and GB2312 or Big5 bytes between
simplified and traditional characters, by phrase or by character, streams
cut anywhere, reports what it could not convert, and detects the encoding a
text is in.")
if(Python3_VERSION)
    # The module is built for one Python version.
    set(_py "${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
    math(EXPR _py_next "${Python3_VERSION_MINOR} + 1")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${_py}~), python3 (<< ${Python3_VERSION_MAJOR}.${_py_next})")
endif()

if(BUILD_SHARED_LIBS)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${DUVALINE_PACKAGE_library} (= ${_deb_version})")
    set(CPACK_DEBIAN_COMMAND_PACKAGE_DEPENDS "${DUVALINE_PACKAGE_library} (= ${_deb_version})")
    if(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS)
        string(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS ", ${DUVALINE_PACKAGE_library} (= ${_deb_version})")
    endif()
endif()

include(CPack)
