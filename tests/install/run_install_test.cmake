# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DCONSUMER=... -DWORK=... -DCONFIG=... -DVERSION=... -DMAJOR=...
#       -DLIBDIR=... -DHELLO=... -DBUILD_SHARED=ON|OFF [-DSHARED_BUILD=...] -P run_install_test.cmake
#
# Installs the build into a scratch prefix and uses it as a newcomer would:
# the files the README lists are there and nothing with a clashing name; the
# command runs; the README's example, read from README.md, builds with the
# CMake package and with pkg-config and prints HELLO; an outside project
# embeds tables of its own, uses the built-in ones, and the old target
# names. With SHARED_BUILD (a build directory, kept between runs): the same
# sources built as a shared library without the windows, installed and used
# the same way, exporting only the public namespaces.
include("${CMAKE_CURRENT_LIST_DIR}/../step.cmake")

# The fenced block after "<!-- example: NAME -->" in README.md.
function(readme_block name var)
    file(READ "${SOURCE_DIR}/README.md" readme)
    string(FIND "${readme}" "<!-- example: ${name} -->" at)
    if(at LESS 0)
        message(FATAL_ERROR "README.md has no example '${name}'")
    endif()
    string(SUBSTRING "${readme}" ${at} -1 rest)
    if(NOT rest MATCHES "```[a-z]*\n(.*)")
        message(FATAL_ERROR "README.md: no code block after example '${name}'")
    endif()
    set(rest "${CMAKE_MATCH_1}")
    string(FIND "${rest}" "\n```" end)
    string(SUBSTRING "${rest}" 0 ${end} block)
    set(${var} "${block}\n" PARENT_SCOPE)
endfunction()

set(config_args)
if(CONFIG)
    set(config_args --config "${CONFIG}")
endif()
# The consumers are built with the flags the environment asks for (the
# sanitizers' builds), as CMake's own configure steps take them.
set(extra_flags "$ENV{CXXFLAGS} $ENV{LDFLAGS}")

function(check_prefix prefix shared)
    set(expected
        include/duvaline/duvaline.h include/duvaline/version.h include/duvaline/export.h
        include/duvaline/convert/basBIG2GB.h include/duvaline/codepage/codepage.h
        include/duvaline/resources/resources.h
        ${LIBDIR}/cmake/duvaline/duvalineConfig.cmake ${LIBDIR}/cmake/duvaline/duvalineConfigVersion.cmake
        ${LIBDIR}/cmake/duvaline/duvalineTargets.cmake ${LIBDIR}/cmake/duvaline/EmbedResources.cmake
        ${LIBDIR}/pkgconfig/duvaline.pc share/duvaline/GB.DAT share/duvaline/BIG5.DAT bin/duvaline
        share/doc/duvaline/LICENSE share/doc/duvaline/NOTICE share/doc/libduvaline-dev/NOTICE)
    if(shared)
        list(APPEND expected ${LIBDIR}/libduvaline.so ${LIBDIR}/libduvaline.so.${MAJOR} share/doc/libduvaline${MAJOR}/LICENSE)
    else()
        list(APPEND expected ${LIBDIR}/libduvaline.a)
    endif()
    foreach(f ${expected})
        if(NOT EXISTS "${prefix}/${f}")
            message(FATAL_ERROR "cmake --install put no ${f} into ${prefix}")
        endif()
    endforeach()
    foreach(f ${LIBDIR}/libcodepage.a ${LIBDIR}/libresources.a ${LIBDIR}/libbasBIG2GB.a bin/Demo bin/Tabforge include/duvaline/convert/pair.h)
        if(EXISTS "${prefix}/${f}")
            message(FATAL_ERROR "cmake --install put ${f} into ${prefix}, a name that may clash or a detail")
        endif()
    endforeach()
    step("${prefix}/bin/duvaline" --version)
    if(NOT step_output STREQUAL "duvaline ${VERSION}\n")
        message(FATAL_ERROR "installed duvaline --version printed '${step_output}'")
    endif()
endfunction()

# The README's example against `prefix`, with CMake and with pkg-config.
function(check_readme prefix work)
    file(REMOVE_RECURSE "${work}")
    readme_block(hello.cpp hello)
    readme_block(CMakeLists.txt lists)
    readme_block(pkg-config pkgconfig)
    file(WRITE "${work}/hello.cpp" "${hello}")
    file(WRITE "${work}/CMakeLists.txt" "${lists}")
    step("${CMAKE_COMMAND}" -S "${work}" -B "${work}/build" "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_BUILD_TYPE=Release)
    step("${CMAKE_COMMAND}" --build "${work}/build")
    step("${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${prefix}/${LIBDIR}" "${work}/build/hello")
    if(NOT step_output STREQUAL "${HELLO}\n")
        message(FATAL_ERROR "the README's example built with CMake printed '${step_output}', not '${HELLO}'")
    endif()
    string(STRIP "${pkgconfig}" command)
    step("${CMAKE_COMMAND}" -E chdir "${work}"
         "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig" sh -c "${command} ${extra_flags}")
    step("${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${prefix}/${LIBDIR}" "${work}/hello")
    if(NOT step_output STREQUAL "${HELLO}\n")
        message(FATAL_ERROR "the README's example built with pkg-config printed '${step_output}', not '${HELLO}'")
    endif()
endfunction()

function(check_consumer prefix work)
    file(REMOVE_RECURSE "${work}")
    step("${CMAKE_COMMAND}" -S "${CONSUMER}" -B "${work}" "-DCMAKE_PREFIX_PATH=${prefix}"
         -DCMAKE_BUILD_TYPE=Release "-DDUVALINE_VERSION=${VERSION}")
    step("${CMAKE_COMMAND}" --build "${work}")
    foreach(program with_tables built_in_tables shipped_tables old_names)
        step("${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${prefix}/${LIBDIR}" "${work}/${program}")
    endforeach()
endfunction()

# The build as it is (static unless configured otherwise).
file(REMOVE_RECURSE "${WORK}/prefix")
set(prefix "${WORK}/prefix")
step("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})
check_prefix("${prefix}" "${BUILD_SHARED}")
check_readme("${prefix}" "${WORK}/readme")
check_consumer("${prefix}" "${WORK}/consumer")

if(SHARED_BUILD)
    set(prefix "${WORK}/shared-prefix")
    file(REMOVE_RECURSE "${prefix}")
    step("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${SHARED_BUILD}" -DCMAKE_BUILD_TYPE=Release
         -DBUILD_SHARED_LIBS=ON -DDUVALINE_GUI=OFF -DDUVALINE_TESTS=OFF "-DCMAKE_INSTALL_LIBDIR=${LIBDIR}")
    cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
    step("${CMAKE_COMMAND}" --build "${SHARED_BUILD}" -j ${jobs})
    step("${CMAKE_COMMAND}" --install "${SHARED_BUILD}" --prefix "${prefix}")
    check_prefix("${prefix}" ON)
    step(readelf -d "${prefix}/${LIBDIR}/libduvaline.so")
    if(NOT step_output MATCHES "SONAME\\) *Library soname: \\[libduvaline\\.so\\.${MAJOR}\\]")
        message(FATAL_ERROR "libduvaline.so has no SONAME libduvaline.so.${MAJOR}:\n${step_output}")
    endif()
    # Every exported symbol belongs to a public header's namespace, outside
    # its internals.
    step(nm -D -C --defined-only "${prefix}/${LIBDIR}/libduvaline.so")
    string(REPLACE "\n" ";" symbols "${step_output}")
    set(public 0)
    foreach(line ${symbols})
        if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
            continue()
        endif()
        set(name "${CMAKE_MATCH_1}")
        if(name MATCHES "^(duvaline|basBIG2GB|codepage|resources)::[A-Z]" AND NOT name MATCHES "::detail::")
            math(EXPR public "${public} + 1")
        else()
            message(FATAL_ERROR "libduvaline.so exports '${name}', which no public header declares")
        endif()
    endforeach()
    if(public LESS 20)
        message(FATAL_ERROR "libduvaline.so exports only ${public} public symbols:\n${step_output}")
    endif()
    check_readme("${prefix}" "${WORK}/shared-readme")
    check_consumer("${prefix}" "${WORK}/shared-consumer")
endif()
file(REMOVE_RECURSE "${WORK}/prefix" "${WORK}/readme" "${WORK}/consumer" "${WORK}/shared-prefix"
     "${WORK}/shared-readme" "${WORK}/shared-consumer")
