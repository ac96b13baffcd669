#pragma once
#include <cstddef>
#include <string>

namespace qm {

// `bytes` random bytes from the system's secure source as lower-case hex
// (per-launch secrets, names nobody may guess). Stops the program when no
// secure randomness is available rather than hand out a guessable value.
std::string random_hex(std::size_t bytes);

}  // namespace qm
