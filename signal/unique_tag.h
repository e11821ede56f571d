// Short names for temporary files that stay distinct between threads and
// processes without any shared state but a counter of the process.
#pragma once

#include <string>

namespace quorvel {

// Six characters of [0-9a-zA-Z] from a counter of the process mixed with
// the clock, the process id and the calling thread (splitmix64).
std::string uniqueTag();

}  // namespace quorvel
