#include "fuzz/targets.h"

#include <array>

namespace fuzz {

std::span<const Target> Targets() {
  static constexpr std::array<Target, 7> kTargets = {{
      {"zip", &Zip},
      {"cfb", &CompoundFile},
      {"parts", &WorkbookParts},
      {"worksheet", &Worksheet},
      {"numfmt", &NumberFormat},
      {"json", &JsonReply},
      {"flags", &Flags},
  }};
  return kTargets;
}

}  // namespace fuzz
