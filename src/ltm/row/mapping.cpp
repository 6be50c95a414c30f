#include "ltm/row/mapping.h"

namespace ltm {

base::Status SliceToStruct(std::span<const std::string_view> arr, VirtualServer* u) {
  if (u == nullptr) return base::Error(std::string(kMustPtr));
  size_t n = std::min(arr.size(), kVirtualServerFields.size());
  for (size_t i = 0; i < n; ++i) {
    if (arr[i].empty()) continue;  // never clears: the row above carries over
    u->*kVirtualServerFields[i] = std::string(arr[i]);
  }
  return base::Status::Ok();
}

}  // namespace ltm
