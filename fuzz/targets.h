#pragma once

// The fuzzing entry functions: each takes one input, runs it through one
// layer of the tool as a hostile file, reply or command line would reach it,
// and checks what that layer promises about its results. They return an
// empty text when every check held, otherwise a description of the broken
// promise; a crash, a sanitizer report or a hang is a finding too.
//
// The libFuzzer harnesses in fuzz/ call them, and so does the regression test
// in tests/fuzz_regressions/, which replays the kept inputs of each harness
// with the normal compiler; nothing here depends on libFuzzer.

#include <span>
#include <string>
#include <string_view>

namespace fuzz {

// The ZIP layer: central directory, declared sizes, unpacking of every entry;
// and an archive small enough is opened as a workbook.
std::string Zip(std::string_view input);

// The compound file and the decryption. The first byte picks the form: even,
// the rest is a whole file; odd, the rest is a 2-byte length and then the
// "EncryptionInfo" and "EncryptedPackage" streams, packed into a valid
// compound file.
std::string CompoundFile(std::string_view input);

// The workbook parts: the input, split at NUL bytes, replaces in turn the
// content types, package relationships, workbook part, workbook
// relationships, styles and shared strings of a valid workbook (an empty
// piece keeps the valid part); the workbook is opened and every sheet read.
std::string WorkbookParts(std::string_view input);

// The row builder: the input is the first worksheet of a valid workbook,
// whose Rows are read.
std::string Worksheet(std::string_view input);

// The open's check that an entry unpacks: three bytes of declared size, then
// raw deflate data. The check must judge it as inflating it to its end does.
std::string DeflateCheck(std::string_view input);

// The number formats: two bytes of format id, then the custom code and the
// cell text separated by a NUL byte.
std::string NumberFormat(std::string_view input);

// The device's replies: the first byte picks the transaction record, the
// error reply, a text's JSON round trip, or a chain of scripted replies to a
// whole row's requests.
std::string JsonReply(std::string_view input);

// The command line: the input, split at NUL bytes, is the argument vector
// after the program path.
std::string Flags(std::string_view input);

struct Target {
  std::string_view name;  // the harness, and its folder of kept inputs
  std::string (*run)(std::string_view input);
};

// Every harness, in a fixed order.
std::span<const Target> Targets();

}  // namespace fuzz
