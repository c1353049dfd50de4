# cmake -DBUILD_DIR=... -DWORK=... -DVERSION=... -DGUI=... -DSHARED=... -DMAJOR=... -DHELLO=...
#       [-DPYTHON=...] [-DGLYPHS=...] [-DLINTIAN=...] -P run_package_test.cmake
#
# Makes the Debian packages of the build (as `--target package` does) and
# checks them as a distribution would: their names, fields and contents
# (copyright, NOTICE, a summary and a description of their own, stripped
# programs and libraries), that apt resolves every dependency (apt-get
# install --simulate), that lintian (LINTIAN) finds no error. Then unpacks
# them all into a scratch root (dpkg -x) and runs from there the command on
# a GB2312 text, the Python module (PYTHON) on 头发 (HELLO), and, with
# GLYPHS, checks that both windows draw a Chinese text with no empty box on
# the fonts this system has.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../step.cmake")

file(REMOVE_RECURSE "${WORK}")
step(cpack --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK}/packages")
set(packages libduvaline-dev duvaline)
if(GUI)
    list(APPEND packages duvaline-gui)
endif()
if(SHARED)
    list(APPEND packages libduvaline${MAJOR})
endif()
if(PYTHON)
    list(APPEND packages python3-duvaline)
endif()
set(root "${WORK}/root")
set(debs "")
set(summaries "")
foreach(p ${packages})
    file(GLOB deb "${WORK}/packages/${p}_${VERSION}-*.deb")
    if(NOT deb)
        file(GLOB made "${WORK}/packages/*.deb")
        message(FATAL_ERROR "no package ${p}; made: ${made}")
    endif()
    list(APPEND debs "${deb}")
    step(dpkg-deb --field "${deb}" Package Version Depends Recommends)
    message(STATUS "${step_output}")
    set(fields "${step_output}")
    # A summary line of its own, and a description under it.
    step(dpkg-deb --field "${deb}" Description)
    if(NOT step_output MATCHES "^([^\n]+)\n [^\n]+")
        message(FATAL_ERROR "${p} has no summary and description:\n${step_output}")
    endif()
    set(summary "${CMAKE_MATCH_1}")
    if(summary IN_LIST summaries)
        message(FATAL_ERROR "${p} has the summary of another package: ${summary}")
    endif()
    list(APPEND summaries "${summary}")
    step(dpkg-deb --contents "${deb}")
    foreach(f copyright NOTICE changelog.Debian.gz)
        if(NOT step_output MATCHES "\\./usr/share/doc/${p}/${f}\n")
            message(FATAL_ERROR "${p} carries no /usr/share/doc/${p}/${f}:\n${step_output}")
        endif()
    endforeach()
    step(dpkg-deb --info "${deb}" control)
    if(p STREQUAL "duvaline-gui" AND NOT fields MATCHES "Recommends:[^\n]*fonts-wqy-microhei \\| fonts-noto-cjk")
        message(FATAL_ERROR "duvaline-gui recommends no font with the Chinese characters:\n${fields}")
    endif()
    step(dpkg -x "${deb}" "${root}")
endforeach()

# The copyright file in Debian's machine-readable form, naming each licence.
file(READ "${root}/usr/share/doc/duvaline/copyright" copyright)
foreach(line "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
             "License: Expat" "License: Apache-2.0" "License: Unicode-DFS-2016")
    string(FIND "${copyright}" "${line}" at)
    if(at LESS 0)
        message(FATAL_ERROR "the copyright file has no '${line}'")
    endif()
endforeach()

# apt would install them here, every dependency resolved.
step(apt-get install --simulate --no-install-recommends ${debs})
foreach(p ${packages})
    if(NOT step_output MATCHES "Inst ${p} ")
        message(FATAL_ERROR "apt-get would not install ${p}:\n${step_output}")
    endif()
endforeach()

if(LINTIAN)
    execute_process(COMMAND "${LINTIAN}" --tag-display-limit 0 ${debs} RESULT_VARIABLE rc OUTPUT_VARIABLE out
        ERROR_VARIABLE out)
    message(STATUS "lintian:\n${out}")
    if(out MATCHES "(^|\n)E: ")
        message(FATAL_ERROR "lintian finds errors in the packages:\n${out}")
    endif()
endif()

foreach(f usr/include/duvaline/duvaline.h usr/share/duvaline/GB.DAT usr/bin/duvaline usr/share/man/man1/duvaline.1.gz)
    if(NOT EXISTS "${root}/${f}")
        message(FATAL_ERROR "the packages hold no /${f}")
    endif()
endforeach()
if(GUI)
    foreach(f usr/bin/duvaline-demo usr/bin/duvaline-tabforge)
        if(NOT EXISTS "${root}/${f}")
            message(FATAL_ERROR "the packages hold no /${f}")
        endif()
    endforeach()
endif()

# Every program and library stripped of its debug information.
file(GLOB_RECURSE binaries LIST_DIRECTORIES false "${root}/usr/bin/*" "${root}/usr/libexec/*" "${root}/usr/lib/*.so*"
     "${root}/usr/lib/*.a")
foreach(f ${binaries})
    if(IS_SYMLINK "${f}")
        continue()
    endif()
    execute_process(COMMAND readelf --section-headers "${f}" OUTPUT_VARIABLE sections ERROR_QUIET)
    if(sections MATCHES "\\.debug_info")
        message(FATAL_ERROR "${f} is not stripped of its debug information")
    endif()
endforeach()

# 国 in GB2312 becomes 國 in Big5.
step(sh -c "printf '\\271\\372\\n' > '${WORK}/in.txt'")
step("${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${root}/usr/lib" "${root}/usr/bin/duvaline" gb2big -o "${WORK}/out.txt"
     "${WORK}/in.txt")
file(READ "${WORK}/out.txt" out HEX)
if(NOT out STREQUAL "b0ea0a")
    message(FATAL_ERROR "the packaged duvaline wrote ${out} for GB2312 国")
endif()

if(PYTHON)
    file(GLOB site LIST_DIRECTORIES true "${root}/usr/lib/python3/dist-packages")
    if(NOT site)
        message(FATAL_ERROR "python3-duvaline puts nothing in /usr/lib/python3/dist-packages")
    endif()
    step("${CMAKE_COMMAND}" -E env "PYTHONPATH=${site}" "LD_LIBRARY_PATH=${root}/usr/lib" --unset=LD_PRELOAD
         "${PYTHON}" -c "import duvaline\nprint(duvaline.__file__)\nprint(duvaline.to_traditional('头发'))")
    string(REGEX MATCH "^([^\n]*)\n([^\n]*)" _ "${step_output}")
    set(where "${CMAKE_MATCH_1}")
    set(converted "${CMAKE_MATCH_2}")
    if(NOT where STREQUAL "${site}/duvaline/__init__.py" OR NOT converted STREQUAL "${HELLO}")
        message(FATAL_ERROR "the packaged module (${where}) converted 头发 to '${converted}', not ${HELLO}")
    endif()
endif()

if(GLYPHS)
    step("${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "${GLYPHS}")
    message(STATUS "${step_output}")
endif()
file(REMOVE_RECURSE "${WORK}")
