// The libFuzzer entry of one harness; LTM_FUZZ_ENTRY names its function in
// fuzz/targets.h. A broken promise ends the run like a crash, so libFuzzer
// keeps the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string finding =
      fuzz::LTM_FUZZ_ENTRY(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!finding.empty()) {
    std::fprintf(stderr, "fuzz finding: %s\n", finding.c_str());
    std::abort();
  }
  return 0;
}
