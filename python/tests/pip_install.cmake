# cmake -DSOURCE_DIR=... -DWORK=... -DPYTHON=... -DHELLO=... -P pip_install.cmake
#
# The Python way, offline: a copy of the source tree (without its builds)
# installed by pip into a new virtual environment (python3 -m venv, with the
# system's packages for setuptools and wheel), the package imported from
# there and converting; then pip wheel making a wheel of it.
include("${CMAKE_CURRENT_LIST_DIR}/../../tests/step.cmake")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/src")
file(GLOB entries RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*" "${SOURCE_DIR}/.clang-format")
foreach(e ${entries})
    if(NOT e MATCHES "^(build.*|\\.git|dist)$")
        file(COPY "${SOURCE_DIR}/${e}" DESTINATION "${WORK}/src")
    endif()
endforeach()

# What a user's shell has, without the build's sanitizer flags or paths.
set(env "${CMAKE_COMMAND}" -E env --unset=PYTHONPATH --unset=CXXFLAGS --unset=LDFLAGS --unset=LD_PRELOAD
    --unset=PYTHONMALLOC PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 CMAKE_BUILD_PARALLEL_LEVEL=4)
set(pip ${env} "${WORK}/venv/bin/python" -m pip)
step(${env} "${PYTHON}" -m venv --system-site-packages "${WORK}/venv")
step(${pip} install --no-build-isolation "${WORK}/src")

step(${env} "${CMAKE_COMMAND}" -E chdir "${WORK}"
     "${WORK}/venv/bin/python" -c "import duvaline\nprint(duvaline.__file__)\nprint(duvaline.to_traditional('头发'))")
string(REGEX MATCH "^([^\n]*)\n([^\n]*)" _ "${step_output}")
set(where "${CMAKE_MATCH_1}")
set(converted "${CMAKE_MATCH_2}")
if(NOT where MATCHES "^${WORK}/venv/lib/python3[^/]*/site-packages/duvaline/__init__.py$")
    message(FATAL_ERROR "duvaline was imported from ${where}, not the virtual environment:\n${step_output}")
endif()
if(NOT converted STREQUAL "${HELLO}")
    message(FATAL_ERROR "the installed package converted 头发 to '${converted}', not ${HELLO}")
endif()

step(${pip} wheel --no-build-isolation --no-deps -w "${WORK}/wheels" "${WORK}/src")
file(GLOB wheel "${WORK}/wheels/duvaline-*.whl")
if(NOT wheel)
    message(FATAL_ERROR "pip wheel made no wheel:\n${step_output}")
endif()
step(${env} "${WORK}/venv/bin/python" -m zipfile -l ${wheel})
foreach(f duvaline/__init__.py duvaline/_duvaline.pyi duvaline/py.typed "duvaline/_duvaline[^ ]*\\.so" LICENSE NOTICE)
    if(NOT step_output MATCHES "${f}")
        message(FATAL_ERROR "the wheel holds no ${f}:\n${step_output}")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
