#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace xlsx {

// The eight-byte signature that starts a compound file (an encrypted
// workbook, or a legacy .xls).
inline constexpr std::string_view kCompoundFileSignature{
    "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};

// The failure text for a compound file that cannot be decrypted.
inline constexpr std::string_view kDecryptFailed = "decrypted file failed";

// Decrypts an encrypted workbook (a compound file holding "EncryptionInfo" and
// "EncryptedPackage") with the empty password and returns the package bytes,
// which need not be a valid archive. Fails with kDecryptFailed.
base::Result<std::string> DecryptWorkbook(std::string_view file_bytes);

}  // namespace xlsx
