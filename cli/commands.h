// The command's runs over its inputs: a conversion, the Big5 check and
// encoding detection. Each reports its failures by input and reason and
// returns the exit status.
#pragma once

#include <duvaline/duvaline.h>

#include <optional>
#include <string>
#include <vector>

namespace cli {

// How the command line asks a conversion to go.
struct Conversion {
    duvaline::Options options;
    bool strict = false;
    bool force = false;
    bool autoFrom = false;  // --from auto: each input's encoding found by the detector
};

// Converts the files one after the other into OUT (standard output when
// unset or "-"), replaced only when the whole run succeeds, on up to `jobs`
// threads (unset: decided by the input's length).
int ConvertFiles(const Conversion& conversion, const std::vector<std::string>& files,
                 const std::optional<std::string>& outPath, std::optional<unsigned> jobs);
// Prints BIG5 or GB for each input ("FILE: " first when there are several).
int CheckFiles(const std::vector<std::string>& files, std::optional<unsigned> jobs);
// Prints "NAME: ENCODING CONFIDENCE" for each input: of a whole regular
// file, of the first duvaline::kDetectBytes bytes of standard input and
// anything else.
int DetectFiles(const std::vector<std::string>& files);

}  // namespace cli
