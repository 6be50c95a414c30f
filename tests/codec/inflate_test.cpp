// The streaming side of the inflater, as replies use it: gzip fed in pieces
// of any size, read in bounded slices. The whole-input raw deflate side is
// covered through the ZIP reader (tests/xlsx/package/zip_test.cpp).
#include "codec/inflate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/workbook_builder.h"

namespace codec {
namespace {

struct Outcome {
  std::string text;
  std::string error;  // the first failure of Read, or of CheckEnded at the end
  std::size_t largest_read = 0;
};

// Feeds `compressed` in pieces of `piece` bytes and reads each with
// `capacity`-byte slices, as the transport does.
Outcome Inflate(Inflater::Format format, std::string_view compressed, std::size_t piece,
                std::size_t capacity = 4096) {
  Inflater inflater(format);
  Outcome outcome;
  std::vector<char> slice(capacity);
  for (std::size_t at = 0; at < compressed.size(); at += piece) {
    inflater.Feed(compressed.substr(at, piece));
    for (;;) {
      base::Result<size_t> got = inflater.Read(slice.data(), slice.size());
      if (!got.ok()) {
        outcome.error = got.error().message();
        return outcome;
      }
      if (*got == 0) break;
      outcome.largest_read = std::max(outcome.largest_read, *got);
      outcome.text.append(slice.data(), *got);
    }
  }
  if (base::Status ended = inflater.CheckEnded(); !ended.ok()) {
    outcome.error = ended.error().message();
  }
  return outcome;
}

std::string Damaged(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  return bytes;
}

TEST(Inflater, GzipFedInPieces) {
  const std::string text = "{\"transId\":731,\"state\":\"STARTED\"}" + std::string(5000, ' ') + "x";
  const std::string gzip = test::Gzip(text);
  const std::string second = test::Gzip("and more");
  struct Case {
    const char* name;
    std::string compressed;
    std::size_t piece;
    std::optional<std::string> want_text;  // none: whatever came before the fault
    std::string want_error;
  };
  const Case cases[] = {
      {"one piece", gzip, gzip.size(), text, ""},
      {"a byte at a time", gzip, 1, text, ""},
      {"pieces of seven", gzip, 7, text, ""},
      {"two members", gzip + second, 5, text + "and more", ""},
      {"an empty member between", gzip + test::Gzip("") + second, 64, text + "and more", ""},
      {"empty text", test::Gzip(""), 3, "", ""},
      {"cut in the trailer", gzip.substr(0, gzip.size() - 3), 16, text, "unexpected EOF"},
      {"cut in the header", gzip.substr(0, 5), 1, "", "unexpected EOF"},
      {"nothing at all", "", 1, "", "unexpected EOF"},
      {"not gzip", "{\"transId\":1}", 4, "", "gzip: corrupt input"},
      {"damaged header", Damaged(gzip, 2), 16, "", "gzip: corrupt input"},
      {"damaged checksum", Damaged(gzip, gzip.size() - 6), 16, std::nullopt, "gzip: corrupt input"},
      {"bytes after a member that are no member", gzip + "garbage!", 16, text,
       "gzip: corrupt input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = Inflate(Inflater::Format::kGzip, c.compressed, c.piece);
    EXPECT_EQ(got.error, c.want_error);
    if (c.want_text) {
      EXPECT_EQ(got.text.size(), c.want_text->size());
      EXPECT_TRUE(got.text == *c.want_text);
    }
  }
}

TEST(Inflater, RawDeflateFedInPieces) {
  const std::string text(100000, 'a');
  const std::string raw = test::Deflate(text);
  Outcome whole = Inflate(Inflater::Format::kRawDeflate, raw, 13);
  EXPECT_EQ(whole.error, "");
  EXPECT_TRUE(whole.text == text);
  Outcome cut = Inflate(Inflater::Format::kRawDeflate, raw.substr(0, raw.size() / 2), 13);
  EXPECT_EQ(cut.error, "unexpected EOF");
}

TEST(Inflater, OutputComesInSlicesWhateverThePieceExpandsTo) {
  // A small piece that inflates a thousandfold never yields more than the
  // slice it is read into.
  const std::string text(8 << 20, '\0');
  const std::string gzip = test::Gzip(text);
  ASSERT_LT(gzip.size(), 64u << 10);
  const Outcome got = Inflate(Inflater::Format::kGzip, gzip, gzip.size(), 65536);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.text.size(), text.size());
  EXPECT_EQ(got.largest_read, 65536u);
}

}  // namespace
}  // namespace codec
