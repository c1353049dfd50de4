# cmake -DIN=<file> -DOUT=<source> -DNAME=<identifier> -P embed_data.cmake
# Writes the bytes of IN as a C++ array NAME, for a source to include.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN} by phrases/embed_data.cmake; do not edit.
alignas(4) const unsigned char ${NAME}[] = {
${bytes}
};
")
file(RENAME "${OUT}.tmp" "${OUT}")
