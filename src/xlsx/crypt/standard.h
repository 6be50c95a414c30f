#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace xlsx {

// Standard encryption: "EncryptionInfo" is the version pair (2.2, 3.2 or
// 4.2), flags, a binary header naming the AES key size, and the verifier with
// its salt; the key is SHA-1 based and the package AES-ECB. Returns the
// package bytes decrypted with the empty password; fails with a cause for
// diagnosis ("not AES", "bad verifier salt", ...).
base::Result<std::string> DecryptStandard(std::string_view info_stream, std::string package_stream);

}  // namespace xlsx
