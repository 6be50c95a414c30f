/*
 * Fails every call with kDecryptFailed, without looking at the bytes.
 */
#include "xlsx/decrypt.h"

namespace xlsx {

base::Result<std::string> DecryptWorkbook(std::string_view /*file_bytes*/) {
  return base::Error(std::string(kDecryptFailed));
}

}  // namespace xlsx
