// How many workers the command's conversions take by default.
#pragma once

namespace cli {

// The processors this process may run on (its affinity mask), at least 1.
unsigned ProcessorsAllowed();

// Workers for a large input: one per processor the process may run on that
// the machine leaves idle (its share of the tasks running now, this one
// aside, counted against it), at least 1.
unsigned DefaultWorkers();

}  // namespace cli
