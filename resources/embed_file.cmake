# cmake -DIN=<file> -DOUT=<source> -DTYPE=<type> -DID=<id> [-DHEADER=<include>] -P embed_file.cmake
# Writes a C++ source that registers the bytes of IN as resource TYPE/ID;
# HEADER is how it includes resources.h (resources/resources.h by default).
if(NOT HEADER)
    set(HEADER "resources/resources.h")
endif()
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" len)
math(EXPR size "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
if(size EQUAL 0)
    set(bytes "0")
    set(span "{}")
else()
    set(span "{data, ${size}}")
endif()
file(WRITE "${OUT}.tmp" "// Embedded from ${IN} by resources/embed_file.cmake.
#include <${HEADER}>
namespace {
const unsigned char data[] = {
${bytes}
};
const resources::Registration registration{\"${TYPE}\", ${ID}, std::span<const unsigned char>${span}};
}  // namespace
")
file(RENAME "${OUT}.tmp" "${OUT}")
