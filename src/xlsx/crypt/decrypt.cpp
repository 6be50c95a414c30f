// Agile and standard encryption of Office documents, as used for workbooks:
// the compound file holds "EncryptionInfo" (how the key is made) and
// "EncryptedPackage" (the declared package size, then the AES-encrypted ZIP
// package). The version pair that starts "EncryptionInfo" picks the
// mechanism; docs/workbook-format.md has the layouts.

#include "xlsx/crypt/decrypt.h"

#include <cstdint>
#include <utility>

#include "xlsx/binary/little_endian.h"
#include "xlsx/crypt/agile.h"
#include "xlsx/crypt/cfb.h"
#include "xlsx/crypt/standard.h"

namespace xlsx {
namespace {

constexpr std::string_view kEncryptionInfo = "EncryptionInfo";
constexpr std::string_view kEncryptedPackage = "EncryptedPackage";

base::Error Failed(std::string cause) {
  return base::Error(std::string(kDecryptFailed), std::move(cause));
}

}  // namespace

base::Result<std::string> DecryptWorkbook(std::string_view file_bytes) {
  auto file = CompoundFile::Open(file_bytes);
  if (!file.ok()) return Failed(file.error().message());
  auto info = file->ReadStream(kEncryptionInfo);
  if (!info.ok()) return Failed(info.error().message());
  if (!info.value() || info.value()->size() < 4) return Failed("no EncryptionInfo stream");
  const std::string& info_stream = *info.value();
  const std::uint16_t major = U16(info_stream, 0);
  const std::uint16_t minor = U16(info_stream, 2);
  const bool agile = major == 4 && minor == 4;
  const bool standard = (major == 2 || major == 3 || major == 4) && minor == 2;
  if (!agile && !standard) {
    return Failed("refused version " + std::to_string(major) + "." + std::to_string(minor));
  }
  auto package = file->ReadStream(kEncryptedPackage);
  if (!package.ok()) return Failed(package.error().message());
  if (!package.value()) return Failed("no EncryptedPackage stream");
  std::string package_stream = std::move(*package.value());
  auto plain = agile ? DecryptAgile(info_stream, std::move(package_stream))
                     : DecryptStandard(info_stream, std::move(package_stream));
  if (!plain.ok()) return Failed(plain.error().message());
  return plain;
}

}  // namespace xlsx
