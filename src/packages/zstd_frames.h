#pragma once
// Decompresses zstd data held in memory without trusting the sizes its frames declare.
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "packages/unpack_budget.h"

namespace lexivo::packages {

enum class ZstdFailure { damaged, tooLarge };

// All frames of `compressed` one after the other, charging `budget` as output appears; stops as
// soon as the budget is spent. Truncated or trailing garbage input is `damaged`.
std::variant<std::vector<std::uint8_t>, ZstdFailure> decompressZstd(std::span<const std::uint8_t> compressed,
                                                                    UnpackBudget& budget);

}  // namespace lexivo::packages
