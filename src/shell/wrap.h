// 32-bit arithmetic on values a level file may set to anything: sums are
// taken wide and wrap as the machine's ints do, so nothing overflows.
#pragma once

#include <cstdint>

namespace nightrun {

using Wide = int64_t;

[[nodiscard]] constexpr int wrapped(Wide value) {
  return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

}  // namespace nightrun
