/*
 * Checks the command line parser by tables: each case feeds a list of arguments to ParseFlags and
 * compares the outcome's kind and message, then the settings or extra values if the outcome is a
 * run. The same parser is exercised with the five built-in options alone, with extra options
 * passed in, and with leftover arguments refused. Other tests compare the usage text whole, check
 * the limits of a resume row, and blank passwords in a mock argument block, which needs the
 * outcome of an earlier parse.
 */
#include "ltm/command/flags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ltm/command/row_option.h"

namespace ltm {
namespace {

// One command line, without the program name, and what parsing it must give. The message is
// compared for every kind, so it stays empty for runs and help.
struct ParseCase {
  const char* name;
  std::vector<std::string_view> args;
  ParseOutcome::Kind kind;
  std::string message;
  Settings want;  // compared only when kind is kRun
};

// Builds default settings with one field changed, chosen through a member pointer. Because the
// test compares the other fields too, a parser that writes a value to the wrong field fails the
// case.
Settings With(std::string Settings::*field, std::string value) {
  Settings settings;
  settings.*field = std::move(value);
  return settings;
}

TEST(Flags, ParsesEveryArgumentForm) {
  // This has only the file set. It serves the cases that must stop before a later argument, and
  // the one where a repeated -f keeps its last value.
  Settings both;
  both.file = "a.xlsx";
  Settings all;
  all.host = "10.0.0.5:8443";
  all.user = "ops";
  all.password = "s3cret";
  all.file = "book.xlsx";
  all.sheet = "VS list";
  // An option takes the next argument as its value whatever it looks like, so -u -p sets the user
  // to "-p" and needs no password. With the equals form, the value starts after the first equals
  // sign: -p=a=b gives "a=b". Parsing ends at the first plain word, lone dash or "--", and a bad
  // option beyond that point is not reported. Messages name an option with a single dash even when
  // two were typed, except for bad syntax, which repeats the argument as given.
  const ParseCase cases[] = {
      {"no arguments", {}, ParseOutcome::kRun, "", Settings()},
      {"separate value",
       {"-f", "book.xlsx"},
       ParseOutcome::kRun,
       "",
       With(&Settings::file, "book.xlsx")},
      {"equals value",
       {"-f=book.xlsx"},
       ParseOutcome::kRun,
       "",
       With(&Settings::file, "book.xlsx")},
      {"double dash",
       {"--f", "book.xlsx"},
       ParseOutcome::kRun,
       "",
       With(&Settings::file, "book.xlsx")},
      {"double dash equals",
       {"--f=book.xlsx"},
       ParseOutcome::kRun,
       "",
       With(&Settings::file, "book.xlsx")},
      {"all five",
       {"-a", "10.0.0.5:8443", "-u", "ops", "-p", "s3cret", "-f", "book.xlsx", "-s", "VS list"},
       ParseOutcome::kRun,
       "",
       all},
      {"empty after equals", {"-a="}, ParseOutcome::kRun, "", With(&Settings::host, "")},
      {"empty argument", {"-a", ""}, ParseOutcome::kRun, "", With(&Settings::host, "")},
      {"value may look like an option",
       {"-u", "-p"},
       ParseOutcome::kRun,
       "",
       With(&Settings::user, "-p")},
      {"value may be --", {"-a", "--"}, ParseOutcome::kRun, "", With(&Settings::host, "--")},
      {"value keeps later equals",
       {"-p=a=b"},
       ParseOutcome::kRun,
       "",
       With(&Settings::password, "a=b")},
      {"value kept exactly",
       {"-s", " Sheet1 "},
       ParseOutcome::kRun,
       "",
       With(&Settings::sheet, " Sheet1 ")},
      {"stops at a word", {"report", "-f", "book.xlsx"}, ParseOutcome::kRun, "", Settings()},
      {"stops at a lone dash", {"-", "-f", "book.xlsx"}, ParseOutcome::kRun, "", Settings()},
      {"stops after --", {"-f", "a.xlsx", "--", "-s", "Data"}, ParseOutcome::kRun, "", both},
      {"stops before a bad option after a word",
       {"-f", "a.xlsx", "x", "-zz"},
       ParseOutcome::kRun,
       "",
       both},
      {"last one wins", {"-f", "b.xlsx", "-f", "a.xlsx"}, ParseOutcome::kRun, "", both},
      {"upper case is another name",
       {"-A", "x"},
       ParseOutcome::kError,
       "flag provided but not defined: -A",
       {}},
      {"undefined long", {"--x"}, ParseOutcome::kError, "flag provided but not defined: -x", {}},
      {"two letters", {"-ab"}, ParseOutcome::kError, "flag provided but not defined: -ab", {}},
      {"undefined with value",
       {"-x=1"},
       ParseOutcome::kError,
       "flag provided but not defined: -x",
       {}},
      {"three dashes", {"---a"}, ParseOutcome::kError, "bad flag syntax: ---a", {}},
      {"dash equals", {"-=x"}, ParseOutcome::kError, "bad flag syntax: -=x", {}},
      {"double dash equals", {"--="}, ParseOutcome::kError, "bad flag syntax: --=", {}},
      {"missing value", {"-s"}, ParseOutcome::kError, "flag needs an argument: -s", {}},
      {"missing value long",
       {"-f", "a", "--p"},
       ParseOutcome::kError,
       "flag needs an argument: -p",
       {}},
      {"error after a good option",
       {"-a", "10.0.0.5", "-x"},
       ParseOutcome::kError,
       "flag provided but not defined: -x",
       {}},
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
    // Fresh settings for each case, so that a value parsed by one case cannot satisfy the next.
    Settings settings;
    ParseOutcome outcome = ParseFlags(c.args, settings);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.message, c.message);
    if (c.kind != ParseOutcome::kRun) continue;
    EXPECT_EQ(settings.host, c.want.host);
    EXPECT_EQ(settings.user, c.want.user);
    EXPECT_EQ(settings.password, c.want.password);
    EXPECT_EQ(settings.file, c.want.file);
    EXPECT_EQ(settings.sheet, c.want.sheet);
  }
}

TEST(Flags, UsageTextShowsBuiltInDefaults) {
  // The text is compared byte for byte, including the four spaces and tab before each description.
  // The password line shows no default, unlike the other four.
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

// Value check for the -r option below: no value means accepted, and a returned text is the cause
// that ends the "invalid value" message. The empty test is needed because find_first_not_of also
// gives npos for an empty string, which would let it pass.
std::optional<std::string> DigitsOnly(std::string_view value) {
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
    return "parse error";
  }
  return std::nullopt;
}

// A companion's extra options: a switch, and a required option whose value
// is checked.
constexpr ExtraOption kExtras[] = {
    {"json", true, "", "one JSON object per row.", false, nullptr},
    {"r", false, "int", "the row to start at.", true, DigitsOnly},
};

TEST(Flags, ParsesExtraOptionsInTheSameStyle) {
  struct ExtraCase {
    const char* name;
    std::vector<std::string_view> args;
    ParseOutcome::Kind kind;
    std::string message;
    ExtraValues want;  // compared only when kind is kRun
  };
  // The expected extras hold only options that were given: without -json there is no json entry,
  // not a "false" one. Switch values are normalized, so T becomes "true" and 0 becomes "false",
  // while "yes" and an empty value are refused. A missing -r is reported even when it stands after
  // "--", since it was never read there, but help comes before that complaint. Refused values are
  // escaped in messages, so a tab shows as a backslash and a t.
  const ExtraCase cases[] = {
      {"value apart", {"-r", "5"}, ParseOutcome::kRun, "", {{"r", "5"}}},
      {"value after equals", {"-r=5"}, ParseOutcome::kRun, "", {{"r", "5"}}},
      {"two dashes",
       {"--r", "7", "--json"},
       ParseOutcome::kRun,
       "",
       {{"json", "true"}, {"r", "7"}}},
      {"last one wins", {"-r", "2", "-r", "4"}, ParseOutcome::kRun, "", {{"r", "4"}}},
      {"with the five", {"-a", "h", "-r", "3", "-p", "pw"}, ParseOutcome::kRun, "", {{"r", "3"}}},
      {"switch off",
       {"-r", "3", "-json=false"},
       ParseOutcome::kRun,
       "",
       {{"json", "false"}, {"r", "3"}}},
      {"switch truth words",
       {"-json=T", "-r", "3"},
       ParseOutcome::kRun,
       "",
       {{"json", "true"}, {"r", "3"}}},
      {"switch zero",
       {"-json=0", "-r", "3"},
       ParseOutcome::kRun,
       "",
       {{"json", "false"}, {"r", "3"}}},
      // A switch takes no separate value: "false" ends parsing, -r is unread.
      {"switch before a word",
       {"-json", "false", "-r", "3"},
       ParseOutcome::kError,
       "flag -r is required",
       {}},
      {"switch bad value",
       {"-json=yes", "-r", "3"},
       ParseOutcome::kError,
       "invalid boolean value \"yes\" for -json: parse error",
       {}},
      {"switch empty value",
       {"-json=", "-r", "3"},
       ParseOutcome::kError,
       "invalid boolean value \"\" for -json: parse error",
       {}},
      {"required missing", {"-f", "b.xlsx"}, ParseOutcome::kError, "flag -r is required", {}},
      {"required missing after --",
       {"--", "-r", "3"},
       ParseOutcome::kError,
       "flag -r is required",
       {}},
      {"value missing", {"-r"}, ParseOutcome::kError, "flag needs an argument: -r", {}},
      {"value refused",
       {"-r", "x1"},
       ParseOutcome::kError,
       "invalid value \"x1\" for flag -r: parse error",
       {}},
      {"refused value quoted",
       {"-r", "a\tb"},
       ParseOutcome::kError,
       "invalid value \"a\\tb\" for flag -r: parse error",
       {}},
      {"value may look like an option",
       {"-r", "-json"},
       ParseOutcome::kError,
       "invalid value \"-json\" for flag -r: parse error",
       {}},
      {"help wins over a missing required", {"-h"}, ParseOutcome::kHelp, "", {}},
      {"undefined still",
       {"-r", "3", "-x"},
       ParseOutcome::kError,
       "flag provided but not defined: -x",
       {}},
  };
  for (const ExtraCase& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    ParseOutcome outcome = ParseFlags(c.args, settings, kExtras);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.message, c.message);
    // The extras travel in the outcome rather than in the settings, and they are compared only for
    // a run.
    if (c.kind == ParseOutcome::kRun) {
      EXPECT_EQ(outcome.extras, c.want);
    }
  }
}

// Without the extra table, the same names must be unknown. This guards against extras leaking into
// the built-in options.
TEST(Flags, ExtraOptionsAreNotTheToolsOptions) {
  Settings settings;
  EXPECT_EQ(ParseFlags(std::vector<std::string_view>{"-json"}, settings).message,
            "flag provided but not defined: -json");
  EXPECT_EQ(ParseFlags(std::vector<std::string_view>{"-r", "2"}, settings).message,
            "flag provided but not defined: -r");
}

// A companion reads every argument as an option: a word that ends the
// options would leave the rest unread, "-check" among them.
TEST(Flags, CompanionsRefuseWhatIsNotAnOption) {
  // No value check is set here, so the cases turn only on leftovers and on -r being required.
  const ExtraOption kCheck[] = {{"check", true, "", "dry run.", false, nullptr},
                                {"r", false, "int", "row.", true, nullptr}};
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    ParseOutcome::Kind kind;
    std::string message;
  };
  // Under the refusing rule, a leftover is reported before a missing required option: book.xlsx
  // alone complains about the word, not about -r. A closing "--" is accepted if nothing follows
  // it. In -s now, the word is a value and so is not a leftover.
  const Case cases[] = {
      {"a word before a dry run",
       {"-r", "2", "now", "-check"},
       ParseOutcome::kError,
       "argument \"now\" is not an option"},
      {"a lone dash", {"-r", "2", "-"}, ParseOutcome::kError, "argument \"-\" is not an option"},
      {"an empty argument", {"-r", "2", ""}, ParseOutcome::kError, "argument \"\" is not an option"},
      {"after the end of the options",
       {"-r", "2", "--", "-check"},
       ParseOutcome::kError,
       "arguments after \"--\" are not read: \"-check\""},
      {"a word is named before a missing required option",
       {"book.xlsx"},
       ParseOutcome::kError,
       "argument \"book.xlsx\" is not an option"},
      {"a word quoted as messages quote", {"-r", "2", "a\tb"}, ParseOutcome::kError,
       "argument \"a\\tb\" is not an option"},
      {"nothing after the end of the options", {"-r", "2", "--"}, ParseOutcome::kRun, ""},
      {"a value may be any word", {"-r", "2", "-s", "now"}, ParseOutcome::kRun, ""},
      {"help still wins", {"-h", "now"}, ParseOutcome::kHelp, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    ParseOutcome refused = ParseFlags(c.args, settings, kCheck, Leftovers::kRefused);
    EXPECT_EQ(refused.kind, c.kind);
    EXPECT_EQ(refused.message, c.message);
    // The tool's rule is unchanged: what follows the options is not read.
    if (c.kind == ParseOutcome::kError && c.args.size() > 1) {
      // The single-argument case is skipped because it lacks the required -r and would fail under
      // either rule. The remaining error cases all begin with -r 2, so they must run once
      // leftovers are allowed. Separate settings keep the two parses apart.
      Settings tool;
      EXPECT_EQ(ParseFlags(c.args, tool, kCheck).kind, ParseOutcome::kRun);
    }
  }
}

TEST(Flags, UsageTextListsExtraOptionsInNameOrder) {
  // Extras are merged with the built-in options by name: json falls between f and p, and r between
  // p and s. A switch has no type word after its name, while -r shows the "int" from its table
  // entry.
  const std::string want =
      "Usage of c:\n"
      "  -a string\n"
      "    \tthe host ip address. (default \"192.168.1.245\")\n"
      "  -f string\n"
      "    \tspecifies an alternative configuration file. (default \"/tmp/test.xlsx\")\n"
      "  -json\n"
      "    \tone JSON object per row.\n"
      "  -p string\n"
      "    \tspecifies the password of login host.\n"
      "  -r int\n"
      "    \tthe row to start at.\n"
      "  -s string\n"
      "    \tspecifies the table name of the workbook. (default \"Sheet1\")\n"
      "  -u string\n"
      "    \tspecifies the username of login host. (default \"admin\")\n";
  EXPECT_EQ(UsageText("c", kExtras), want);
}

TEST(Flags, ResumeRowMustBeAWorksheetRowOfTwoOrMore) {
  struct RowCase {
    const char* text;
    std::optional<std::string> cause;
  };
  // No cause means the text is accepted. Only digits are allowed, so signs, blanks and a hex
  // prefix are parse errors, but leading zeros are fine and 007 counts as 7. The largest unsigned
  // 64-bit number passes, and one more is out of range. Values that parse but lie below 2 get
  // their own message.
  const RowCase cases[] = {
      {"2", std::nullopt},
      {"1048576", std::nullopt},
      {"007", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"18446744073709551616", "value out of range"},
      {"1", "the first data row is 2"},
      {"0", "the first data row is 2"},
      {"", "parse error"},
      {"+3", "parse error"},
      {"-3", "parse error"},
      {" 3", "parse error"},
      {"3 ", "parse error"},
      {"3x", "parse error"},
      {"0x10", "parse error"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CheckResumeRow(c.text), c.cause);
  }
}

// Argument memory as the kernel hands it over: one writable block.
struct ArgumentBlock {
  // Lays the arguments end to end, each closed by a zero byte, and notes where each one starts.
  // With "ltm-provision" first, "-p" starts at 14 and the next argument at 17.
  explicit ArgumentBlock(std::vector<std::string> args) {
    for (const std::string& a : args) {
      offsets.push_back(bytes.size());
      bytes.insert(bytes.end(), a.begin(), a.end());
      bytes.push_back('\0');
    }
    // Pointers are taken only after the last insert, because a growing vector may move its bytes
    // and leave earlier pointers dangling. For the same reason a copied block would still point
    // into the bytes of its source.
    for (size_t o : offsets) argv.push_back(bytes.data() + o);
    // The list ends with a null pointer, as argv does in main. Callers must leave it out when they
    // count arguments.
    argv.push_back(nullptr);
  }
  std::vector<char> bytes;
  std::vector<size_t> offsets;
  std::vector<char*> argv;
};

TEST(Flags, HidesEveryPasswordValueInTheArgumentMemory) {
  ArgumentBlock block(
      {"ltm-provision", "-p", "first", "-u", "ops", "--p=second-secret", "-f", "b.xlsx"});
  // Skips the program name and the closing null, which must not be turned into a string_view. The
  // views refer to the block's own bytes, so hiding the passwords later changes what they show.
  std::vector<std::string_view> args(block.argv.begin() + 1, block.argv.end() - 1);
  Settings settings;
  ParseOutcome outcome = ParseFlags(args, settings);
  ASSERT_EQ(outcome.kind, ParseOutcome::kRun);
  // Hiding comes after parsing and works from its outcome; in the other order the parser would
  // read the masked text. The count excludes the closing null, giving 8 for this block.
  HidePasswords(outcome, static_cast<int>(block.argv.size() - 1), block.argv.data());

  EXPECT_EQ(settings.password, "second-secret");  // the setting keeps its value
  // Built from the whole byte range, so the search runs past the zero bytes and covers every
  // argument, not just the first.
  std::string memory(block.bytes.begin(), block.bytes.end());
  EXPECT_EQ(memory.find("first"), std::string::npos);
  EXPECT_EQ(memory.find("secret"), std::string::npos);
  EXPECT_STREQ(block.argv[1], "-p");
  // The mask is as long as the value, so "first" becomes five x's. This value is hidden even
  // though the later --p replaced it in the settings.
  EXPECT_STREQ(block.argv[2], "xxxxx");
  EXPECT_STREQ(block.argv[4], "ops");
  // Only the part after the equals sign is masked: the 13 characters of "second-secret" turn into
  // 13 x's, and the option name stays readable.
  EXPECT_STREQ(block.argv[5], "--p=xxxxxxxxxxxxx");
  EXPECT_STREQ(block.argv[7], "b.xlsx");
}

}  // namespace
}  // namespace ltm
