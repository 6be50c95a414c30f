/*
 * Pairs each harness name with its entry function in one static table, which outlives the span
 * handed to callers.
 */
#include "fuzz/targets.h"

#include <array>

namespace fuzz {

std::span<const Target> Targets() {
  static constexpr std::array<Target, 8> kTargets = {{
      {"zip", &Zip},
      {"cfb", &CompoundFile},
      {"parts", &WorkbookParts},
      {"worksheet", &Worksheet},
      {"inflate", &DeflateCheck},
      {"numfmt", &NumberFormat},
      {"json", &JsonReply},
      {"flags", &Flags},
  }};
  return kTargets;
}

}  // namespace fuzz
