// The host-text routines the long way: the text's code page 936 bytes made
// first, then walked by the byte scanner, each unit decoded by AnsiChr.
// GB2BIG and BIG2GB give exactly these results by a shorter road, and fall
// back on this one wherever a character shifts the pairing of the bytes;
// tests hold the one against the other. Loading and failure as GB2BIG's.
#pragma once

#include <string>
#include <string_view>

namespace basBIG2GB::detail {

std::u16string GB2BIGByScan(std::u16string_view strGB);
std::u16string BIG2GBByScan(std::u16string_view strBIG);

}  // namespace basBIG2GB::detail
