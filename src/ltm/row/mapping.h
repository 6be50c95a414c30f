#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.h"
#include "ltm/ltm.h"

namespace ltm {

inline constexpr std::string_view kMustPtr = "must ptr";
inline constexpr std::string_view kMustStruct = "must struct";

// The record's text fields in declared order: field i takes Row position i.
inline constexpr std::array<std::string VirtualServer::*, 12> kVirtualServerFields = {
    &VirtualServer::Virtual_Name, &VirtualServer::Vs_Destination,    &VirtualServer::Vs_IP_Protocol,
    &VirtualServer::Profiles,     &VirtualServer::Translate_Address, &VirtualServer::Translate_Port,
    &VirtualServer::Snat_Type,    &VirtualServer::Persistence,       &VirtualServer::Pool_Name,
    &VirtualServer::Pool_Member,  &VirtualServer::Pool_Monitor,      &VirtualServer::Pool_Lbmode,
};

// Copies the non-empty texts of `arr` into the record's fields by position;
// an empty text, and every field past the Row's end, keeps its value, and
// texts past the last field are ignored. Fails with "must ptr" for a null
// target.
base::Status SliceToStruct(std::span<const std::string_view> arr, VirtualServer* u);

// Any other target is not a record: "must ptr" when null, else "must struct".
template <typename T>
requires(!std::is_same_v<std::remove_cv_t<T>, VirtualServer>) base::Status
    SliceToStruct(std::span<const std::string_view> /*arr*/, T* u) {
  if (u == nullptr) return base::Error(std::string(kMustPtr));
  return base::Error(std::string(kMustStruct));
}

}  // namespace ltm
