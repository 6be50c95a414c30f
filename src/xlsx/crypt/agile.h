#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace xlsx {

// Agile encryption: "EncryptionInfo" is the version pair 4.4, a reserved
// word, then an XML descriptor naming the hash, the AES key size, the salts,
// the spin count and the intermediate key wrapped under the password's key.
// The package is AES-CBC in 4096-byte segments, each with its own IV.
// Returns the package bytes decrypted with the empty password; fails with a
// cause for diagnosis ("keyData: unsupported block size", a fault of the
// descriptor's XML, ...).
base::Result<std::string> DecryptAgile(std::string_view info_stream, std::string package_stream);

}  // namespace xlsx
