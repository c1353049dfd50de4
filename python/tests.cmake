# The package's pytest suite (python/tests/) and the Dask example's run on a
# local cluster (examples/), each one CTest test run by the interpreter the
# module is built for, with the built package first on its path.
function(_duvaline_python_has module var)
    execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import ${module}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(rc EQUAL 0)
        set(${var} ON PARENT_SCOPE)
    else()
        set(${var} OFF PARENT_SCOPE)
    endif()
endfunction()
_duvaline_python_has(pytest _have_pytest)
_duvaline_python_has("dask.bag, distributed" _have_dask)
if(NOT _have_pytest)
    if(DUVALINE_PYTHON STREQUAL "ON")
        message(FATAL_ERROR "the Python module's tests need pytest for ${Python3_EXECUTABLE} (python3-pytest)")
    endif()
    message(STATUS "Python module: its tests are not run (they need python3-pytest)")
    return()
endif()

set(_environment
    "PYTHONPATH=${CMAKE_CURRENT_BINARY_DIR}"
    "PYTHONDONTWRITEBYTECODE=1"
    "DUVALINE_COMMAND=$<TARGET_FILE:duvaline_command>"
    "DUVALINE_BUILD_DIR=${PROJECT_BINARY_DIR}"
    "DUVALINE_CMAKE=${CMAKE_COMMAND}")
# A module built with a sanitizer runs in an interpreter built without: the
# sanitizer's runtime is loaded first, as it must be, with the C++ runtime
# beside it (the interpreter doesn't link it, and the sanitizer finds the
# C++ functions it wraps, __cxa_throw, at its start); and Python's own
# allocations go through malloc, where the sanitizer sees them, so that the
# bytes and str objects the module writes into are checked too. The
# interpreter's leaks at exit are its own.
function(_duvaline_runtime name var)
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${name}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(path "${path}" REALPATH)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        set(path "")
    endif()
    set(${var} "${path}" PARENT_SCOPE)
endfunction()
foreach(kind address thread)
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=([a-z,]*,)?${kind}")
        set(_runtime_name libasan.so)
        if(kind STREQUAL "thread")
            set(_runtime_name libtsan.so)
        endif()
        _duvaline_runtime(${_runtime_name} _runtime)
        _duvaline_runtime(libstdc++.so _cxx_runtime)
        if(NOT _runtime OR NOT _cxx_runtime)
            set(_why "${CMAKE_CXX_COMPILER} finds no ${_runtime_name} or libstdc++.so to load into ${Python3_EXECUTABLE}")
            if(DUVALINE_PYTHON STREQUAL "ON")
                message(FATAL_ERROR "the Python module's tests under the sanitizer can't run: ${_why}")
            endif()
            message(STATUS "Python module: its tests are not run under the sanitizer: ${_why}")
            return()
        endif()
        list(APPEND _environment "LD_PRELOAD=${_runtime}:${_cxx_runtime}" "PYTHONMALLOC=malloc")
        if(kind STREQUAL "address")
            list(APPEND _environment "ASAN_OPTIONS=halt_on_error=1:detect_leaks=0")
        endif()
    endif()
endforeach()

set(_pytest "${Python3_EXECUTABLE}" -m pytest -q -p no:cacheprovider)
add_test(NAME python_module COMMAND ${_pytest} "${CMAKE_CURRENT_SOURCE_DIR}/tests")
set_tests_properties(python_module PROPERTIES ENVIRONMENT "${_environment}" TIMEOUT 600)
duvaline_label_tests(python_module)

if(_have_dask)
    add_test(NAME python_dask_convert COMMAND ${_pytest} "${PROJECT_SOURCE_DIR}/examples/test_dask_convert.py")
    set_tests_properties(python_dask_convert PROPERTIES ENVIRONMENT "${_environment}" TIMEOUT 300)
    duvaline_label_tests(python_dask_convert SLOW)
elseif(DUVALINE_PYTHON STREQUAL "ON")
    message(FATAL_ERROR "the Dask example's test needs dask and distributed for ${Python3_EXECUTABLE} "
                        "(python3-dask, python3-distributed)")
else()
    message(STATUS "Python module: the Dask example's test is not run (it needs python3-distributed)")
endif()
