#pragma once

// A reader for compound files (structured storage, the container of encrypted
// workbooks and of legacy .xls files): header, FAT reached through the DIFAT,
// mini FAT and mini stream, and the directory. Everything is checked against
// the file's own size, so damaged input ends in an error, never in an
// allocation larger than the file or a walk that does not end. The layout is
// in docs/workbook-format.md.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace xlsx {

class CompoundFile {
 public:
  // Reads the header, FAT, directory, mini FAT and mini stream of `bytes`,
  // which must outlive the returned object. Fails with a "cfb: " text.
  static base::Result<CompoundFile> Open(std::string_view bytes);

  // Returns the content of the stream called `name` (ASCII, compared without
  // regard to case as the format does) among the root storage's children;
  // nothing when there is no such stream. Fails with a "cfb: " text when the
  // stream's sectors cannot be read.
  base::Result<std::optional<std::string>> ReadStream(std::string_view name) const;

 private:
  CompoundFile() = default;

  struct Entry {
    std::u16string name;
    std::uint8_t type = 0;
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t child = 0;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
  };
  std::size_t EntryCount() const;
  Entry EntryAt(std::size_t index) const;

  std::string_view bytes_;
  unsigned sector_shift_ = 9;
  bool version3_ = true;
  std::uint32_t mini_cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::string directory_;
  std::string mini_stream_;
};

}  // namespace xlsx
