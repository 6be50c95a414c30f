/*
 * Checks the parser for the five built-in options, its usage text, and the masking of passwords in
 * argument memory. A table drives the parsing test: each case calls ParseFlags on fresh settings
 * and compares kind and message, then every setting if the outcome is a run. The masking test
 * parses views into a writable block first, then passes the outcome to HidePasswords and inspects
 * the block.
 */
#include "ltm/flags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ltm {
namespace {

// A case is one argument list, program name left out, with its expected outcome. Help and run
// cases expect an empty message.
struct ParseCase {
  const char* name;
  std::vector<std::string_view> args;
  ParseOutcome::Kind kind;
  std::string message;
  Settings want;  // compared only when kind is kRun
};

// Changes a single field of the defaults, so each case also proves that the other four settings
// were left alone.
Settings With(std::string Settings::*field, std::string value) {
  Settings settings;
  settings.*field = std::move(value);
  return settings;
}

TEST(Flags, ParsesEveryArgumentForm) {
  Settings both;
  both.file = "a.xlsx";
  Settings all;
  all.host = "10.0.0.5:8443";
  all.user = "ops";
  all.password = "s3cret";
  all.file = "book.xlsx";
  all.sheet = "VS list";
  // The table fixes where options end and what counts as a value. After "--", a word or a lone
  // dash nothing more is read, so x -zz is no error; but right after -a, "--" is simply the host.
  // An empty value is a real value and replaces the default, while an option at the end of the
  // list with nothing after it is an error. Help is reported as soon as it is met, so -h -x never
  // reaches the undefined option.
  const ParseCase cases[] = {
      {"no arguments", {}, ParseOutcome::kRun, "", Settings()},
      {"separate value", {"-f", "book.xlsx"}, ParseOutcome::kRun, "", With(&Settings::file, "book.xlsx")},
      {"equals value", {"-f=book.xlsx"}, ParseOutcome::kRun, "", With(&Settings::file, "book.xlsx")},
      {"double dash", {"--f", "book.xlsx"}, ParseOutcome::kRun, "", With(&Settings::file, "book.xlsx")},
      {"double dash equals", {"--f=book.xlsx"}, ParseOutcome::kRun, "", With(&Settings::file, "book.xlsx")},
      {"all five",
       {"-a", "10.0.0.5:8443", "-u", "ops", "-p", "s3cret", "-f", "book.xlsx", "-s", "VS list"},
       ParseOutcome::kRun, "", all},
      {"empty after equals", {"-a="}, ParseOutcome::kRun, "", With(&Settings::host, "")},
      {"empty argument", {"-a", ""}, ParseOutcome::kRun, "", With(&Settings::host, "")},
      {"value may look like an option", {"-u", "-p"}, ParseOutcome::kRun, "", With(&Settings::user, "-p")},
      {"value may be --", {"-a", "--"}, ParseOutcome::kRun, "", With(&Settings::host, "--")},
      {"value keeps later equals", {"-p=a=b"}, ParseOutcome::kRun, "", With(&Settings::password, "a=b")},
      {"value kept exactly", {"-s", " Sheet1 "}, ParseOutcome::kRun, "", With(&Settings::sheet, " Sheet1 ")},
      {"stops at a word", {"report", "-f", "book.xlsx"}, ParseOutcome::kRun, "", Settings()},
      {"stops at a lone dash", {"-", "-f", "book.xlsx"}, ParseOutcome::kRun, "", Settings()},
      {"stops after --", {"-f", "a.xlsx", "--", "-s", "Data"}, ParseOutcome::kRun, "", both},
      {"stops before a bad option after a word", {"-f", "a.xlsx", "x", "-zz"}, ParseOutcome::kRun, "", both},
      {"last one wins", {"-f", "b.xlsx", "-f", "a.xlsx"}, ParseOutcome::kRun, "", both},
      {"upper case is another name", {"-A", "x"}, ParseOutcome::kError, "flag provided but not defined: -A", {}},
      {"undefined long", {"--x"}, ParseOutcome::kError, "flag provided but not defined: -x", {}},
      {"two letters", {"-ab"}, ParseOutcome::kError, "flag provided but not defined: -ab", {}},
      {"undefined with value", {"-x=1"}, ParseOutcome::kError, "flag provided but not defined: -x", {}},
      {"three dashes", {"---a"}, ParseOutcome::kError, "bad flag syntax: ---a", {}},
      {"dash equals", {"-=x"}, ParseOutcome::kError, "bad flag syntax: -=x", {}},
      {"double dash equals", {"--="}, ParseOutcome::kError, "bad flag syntax: --=", {}},
      {"missing value", {"-s"}, ParseOutcome::kError, "flag needs an argument: -s", {}},
      {"missing value long", {"-f", "a", "--p"}, ParseOutcome::kError, "flag needs an argument: -p", {}},
      {"error after a good option", {"-a", "10.0.0.5", "-x"}, ParseOutcome::kError, "flag provided but not defined: -x", {}},
      {"help", {"-h"}, ParseOutcome::kHelp, "", {}},
      {"help word", {"-help"}, ParseOutcome::kHelp, "", {}},
      {"help long", {"--help"}, ParseOutcome::kHelp, "", {}},
      {"help long letter", {"--h"}, ParseOutcome::kHelp, "", {}},
      {"help with value", {"-help=yes"}, ParseOutcome::kHelp, "", {}},
      {"help after options", {"-a", "1.2.3.4", "-h"}, ParseOutcome::kHelp, "", {}},
      {"help before an error", {"-h", "-x"}, ParseOutcome::kHelp, "", {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    ParseOutcome outcome = ParseFlags(c.args, settings);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.message, c.message);
    // From here on only runs matter; for help and errors the expected settings are just a filler.
    if (c.kind != ParseOutcome::kRun) continue;
    EXPECT_EQ(settings.host, c.want.host);
    EXPECT_EQ(settings.user, c.want.user);
    EXPECT_EQ(settings.password, c.want.password);
    EXPECT_EQ(settings.file, c.want.file);
    EXPECT_EQ(settings.sheet, c.want.sheet);
  }
}

TEST(Flags, UsageTextShowsBuiltInDefaults) {
  // The whole text must match, so a changed default, description or option order fails this test.
  const std::string want =
      "Usage of ./tool:\n"
      "  -a string\n"
      "    \tthe host ip address. (default \"192.168.1.245\")\n"
      "  -f string\n"
      "    \tspecifies an alternative configuration file. (default \"/tmp/test.xlsx\")\n"
      "  -p string\n"
      "    \tspecifies the password of login host.\n"
      "  -s string\n"
      "    \tspecifies the table name of the workbook. (default \"Sheet1\")\n"
      "  -u string\n"
      "    \tspecifies the username of login host. (default \"admin\")\n";
  EXPECT_EQ(UsageText("./tool"), want);
}

// Argument memory as the kernel hands it over: one writable block.
struct ArgumentBlock {
  // Copies the arguments into one run of bytes with a zero after each. Offsets are stored instead
  // of pointers while the bytes are still growing, since growth can move them.
  explicit ArgumentBlock(std::vector<std::string> args) {
    for (const std::string& a : args) {
      offsets.push_back(bytes.size());
      bytes.insert(bytes.end(), a.begin(), a.end());
      bytes.push_back('\0');
    }
    // The bytes have their final size now, so these addresses stay valid as long as the vector is
    // not changed in length.
    for (size_t o : offsets) argv.push_back(bytes.data() + o);
    argv.push_back(nullptr);
  }
  std::vector<char> bytes;
  std::vector<size_t> offsets;
  std::vector<char*> argv;
};

TEST(Flags, HidesEveryPasswordValueInTheArgumentMemory) {
  ArgumentBlock block({"ltm-provision", "-p", "first", "-u", "ops", "--p=second-secret", "-f", "b.xlsx"});
  // Both ends are trimmed: the program name is no option, and the last entry is null. Seven views
  // remain, all looking into the block.
  std::vector<std::string_view> args(block.argv.begin() + 1, block.argv.end() - 1);
  Settings settings;
  ParseOutcome outcome = ParseFlags(args, settings);
  ASSERT_EQ(outcome.kind, ParseOutcome::kRun);
  // Takes the result of the parse above, so it cannot run first. The size less one is the usual
  // argument count, without the closing null.
  HidePasswords(outcome, static_cast<int>(block.argv.size() - 1), block.argv.data());

  EXPECT_EQ(settings.password, "second-secret");  // the setting keeps its value
  // A string made from the full range keeps the inner zero bytes, so find looks through all
  // arguments rather than stopping at the first.
  std::string memory(block.bytes.begin(), block.bytes.end());
  EXPECT_EQ(memory.find("first"), std::string::npos);
  EXPECT_EQ(memory.find("secret"), std::string::npos);
  EXPECT_STREQ(block.argv[1], "-p");
  // Both spellings are masked at their full length, which keeps the following arguments in place.
  // The earlier password is covered too, although the later one won.
  EXPECT_STREQ(block.argv[2], "xxxxx");
  EXPECT_STREQ(block.argv[4], "ops");
  // The name and equals sign survive, and only the 13 characters of the value are overwritten.
  EXPECT_STREQ(block.argv[5], "--p=xxxxxxxxxxxxx");
  EXPECT_STREQ(block.argv[7], "b.xlsx");
}

}  // namespace
}  // namespace ltm
