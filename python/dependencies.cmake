# Finds what the Python module needs before the library's parts are made:
# Python 3's interpreter and development files (Debian's /usr/bin/python3
# unless Python3_EXECUTABLE names another) and pybind11. Sets
# DUVALINE_PYTHON_BUILD; when it is on, everything is compiled
# position-independent, since the module is a shared object that carries the
# library in itself.
set(DUVALINE_PYTHON_BUILD OFF)
if(DUVALINE_PYTHON STREQUAL "OFF")
    return()
endif()
if(NOT DUVALINE_PYTHON MATCHES "^(AUTO|ON)$")
    message(FATAL_ERROR "DUVALINE_PYTHON is '${DUVALINE_PYTHON}': it is AUTO, ON or OFF")
endif()

if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python the module is built for")
endif()
find_package(Python3 3.9 QUIET COMPONENTS Interpreter Development.Module)
if(Python3_FOUND)
    find_package(pybind11 2.6 CONFIG QUIET)
endif()

if(Python3_FOUND AND pybind11_FOUND)
    set(DUVALINE_PYTHON_BUILD ON)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    message(STATUS "Python module: for ${Python3_EXECUTABLE} (${Python3_VERSION}), pybind11 ${pybind11_VERSION}")
elseif(DUVALINE_PYTHON STREQUAL "ON")
    message(FATAL_ERROR "DUVALINE_PYTHON is ON, but Python 3's development files (python3-dev) or "
                        "pybind11 (pybind11-dev) are missing for ${Python3_EXECUTABLE}")
else()
    message(STATUS "Python module: not built (needs python3-dev and pybind11-dev)")
endif()
