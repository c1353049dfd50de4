// The lines that tell what a conversion lost, after each input.
#pragma once

#include <duvaline/duvaline.h>

#include <string>

#include "piece_converter.h"

namespace cli {

// One line per kind of loss of `file`: the count, what they are and became,
// and the first, by its line, byte offset and character or bytes, as
// `converter` (with the options of the run) converted them.
void ReportLosses(const std::string& file, const LossReport& report, const duvaline::Converter& converter);

}  // namespace cli
