#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace xlsx {

// The eight-byte signature that starts a compound file (an encrypted
// workbook, or a legacy .xls).
inline constexpr std::string_view kCompoundFileSignature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};

// The failure text for a compound file that cannot be decrypted.
inline constexpr std::string_view kDecryptFailed = "decrypted file failed";

// Decrypts an encrypted workbook (a compound file holding "EncryptionInfo" and
// "EncryptedPackage") with the empty password and returns the package bytes,
// which need not be a valid archive. Fails with kDecryptFailed.
//
// The mechanism follows the version pair that starts "EncryptionInfo": 4.4 is
// agile encryption, 2.2, 3.2 and 4.2 standard encryption; any other pair is
// refused. The password is not checked against the stored verifier, so a
// workbook under another password comes back as bytes that are not an
// archive. On failure the error's detail is a std::string naming the cause,
// for diagnosis only; the text is always kDecryptFailed.
base::Result<std::string> DecryptWorkbook(std::string_view file_bytes);

}  // namespace xlsx
