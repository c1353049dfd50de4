// duvaline detect: the likeliest encoding of each input.
#pragma once

#include <string>
#include <vector>

namespace cli {

// Prints "NAME: ENCODING CONFIDENCE" for each file ("-" is standard input),
// the confidence with two decimals, from at most the first 64 KiB of it. A
// file that can't be read is reported on standard error by name and reason,
// and the others are still detected. Returns the exit status: 0, or 2 when
// some file could not be read or standard output not written.
int DetectFiles(const std::vector<std::string>& files);

}  // namespace cli
