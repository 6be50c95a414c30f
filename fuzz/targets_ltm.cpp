// Entry function for the command line.

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz/targets.h"
#include "ltm/command/flags.h"
#include "ltm/command/settings.h"

namespace fuzz {
namespace {

// What parsing must decide, written straight from the rules of the option
// syntax, as an independent second reading of the same arguments.
struct Expected {
  // An untouched Expected means a successful parse. The message is filled in only for kError, and
  // settings may hold values stored before an error or help request.
  ltm::ParseOutcome::Kind kind = ltm::ParseOutcome::kRun;
  std::string message;
  ltm::Settings settings;
};

// Walks the arguments once, storing values as it goes, and returns at the first error or help
// request. A repeated option overwrites its earlier value.
Expected ParseByTheRules(const std::vector<std::string_view>& args) {
  Expected want;
  size_t i = 0;
  while (i < args.size()) {
    std::string_view arg = args[i];
    // An empty argument, a lone "-" or a word without a dash ends the options without an error.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") break;
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    // One or two dashes are already stripped, so "---a" arrives here as "-a" and "-=x" as "=x".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      want.kind = ltm::ParseOutcome::kError;
      want.message = "bad flag syntax: " + std::string(arg);
      return want;
    }
    ++i;
    std::optional<std::string_view> value;
    // Only the first '=' splits: "-a=b=c" gives name "a" and value "b=c". "-p=" gives a present
    // but empty value, so the next argument is not consumed.
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    std::string* field = nullptr;
    if (name == "a") field = &want.settings.host;
    if (name == "u") field = &want.settings.user;
    if (name == "p") field = &want.settings.password;
    if (name == "f") field = &want.settings.file;
    if (name == "s") field = &want.settings.sheet;
    // The name is judged before a missing value, so an unknown last option is reported as
    // undefined, and "-h=x" still means help.
    if (field == nullptr) {
      if (name == "h" || name == "help") {
        want.kind = ltm::ParseOutcome::kHelp;
      } else {
        want.kind = ltm::ParseOutcome::kError;
        want.message = "flag provided but not defined: -" + std::string(name);
      }
      return want;
    }
    if (!value) {
      if (i == args.size()) {
        want.kind = ltm::ParseOutcome::kError;
        want.message = "flag needs an argument: -" + std::string(name);
        return want;
      }
      // The next argument is taken even when it starts with a dash: "-p -u" sets the password to
      // "-u".
      value = args[i++];
    }
    *field = std::string(*value);
  }
  return want;
}

bool SameSettings(const ltm::Settings& a, const ltm::Settings& b) {
  return a.host == b.host && a.user == b.user && a.password == b.password && a.file == b.file &&
         a.sheet == b.sheet;
}

}  // namespace

std::string Flags(std::string_view input) {
  std::vector<std::string_view> args;
  // The bound includes input.size(), so a trailing NUL yields a final empty argument; at most 64
  // pieces are kept.
  for (size_t start = 0; start <= input.size() && args.size() < 64;) {
    size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  // The loop turns empty input into one empty argument; here it must mean no arguments.
  if (input.empty()) args.clear();

  ltm::Settings settings;
  const ltm::ParseOutcome outcome = ltm::ParseFlags(args, settings);
  const Expected want = ParseByTheRules(args);
  if (outcome.kind != want.kind) return "another outcome than the rules give";
  if (outcome.kind == ltm::ParseOutcome::kError && outcome.message != want.message) {
    return "message " + outcome.message + " instead of " + want.message;
  }
  if (outcome.kind == ltm::ParseOutcome::kRun && !SameSettings(settings, want.settings)) {
    return "other settings than the rules give";
  }
  (void)ltm::UsageText(args.empty() ? std::string_view("ltm-provision") : args[0]);
  if (outcome.kind != ltm::ParseOutcome::kRun) return "";

  // The password's bytes are overwritten in a writable copy of argv, and
  // nothing else is touched.
  std::vector<std::unique_ptr<char[]>> storage;
  std::vector<char*> argv;
  // 13 letters and the terminating NUL.
  storage.push_back(std::make_unique<char[]>(14));
  std::memcpy(storage.back().get(), "ltm-provision", 14);
  for (std::string_view arg : args) {
    // Each argument gets its own block of exact size, so a sanitizer can notice a write past its
    // end.
    storage.push_back(std::make_unique<char[]>(arg.size() + 1));
    std::memcpy(storage.back().get(), arg.data(), arg.size());
    storage.back()[arg.size()] = '\0';
  }
  for (auto& bytes : storage) argv.push_back(bytes.get());
  argv.push_back(nullptr);
  std::vector<bool> hidden(args.size(), false);
  for (const ltm::ParseOutcome::Secret& secret : outcome.secrets) {
    // An offset equal to the size is valid: an empty value, as in "-p=", starts at the end.
    if (secret.arg >= args.size() || secret.offset > args[secret.arg].size()) {
      return "a secret outside the arguments";
    }
    hidden[secret.arg] = true;
  }
  // With a repeated -p the last value wins, so only the last secret can match the stored password.
  if (!settings.password.empty() && !outcome.secrets.empty()) {
    const ltm::ParseOutcome::Secret& last = outcome.secrets.back();
    if (args[last.arg].substr(last.offset) != settings.password) {
      return "the last secret is not the password";
    }
  }
  // The count includes the program path, so args[i] is argv[i + 1] from here on.
  ltm::HidePasswords(outcome, static_cast<int>(args.size() + 1), argv.data());
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view now(argv[i + 1]);
    // The arguments hold no NUL, having been split there, so a shorter length means one was
    // written into the text.
    if (now.size() != args[i].size()) return "HidePasswords changed a length";
    if (!hidden[i] && now != args[i]) return "HidePasswords touched another argument";
  }
  for (const ltm::ParseOutcome::Secret& secret : outcome.secrets) {
    std::string_view now(argv[secret.arg + 1]);
    if (now.substr(0, secret.offset) != args[secret.arg].substr(0, secret.offset)) {
      return "HidePasswords touched the option name";
    }
    // With offset 3, "-p=abc" must now read "-p=xxx"; an empty value passes.
    if (now.substr(secret.offset).find_first_not_of('x') != std::string_view::npos) {
      return "a password byte left in argv";
    }
  }
  if (std::string(argv[0]) != "ltm-provision") return "HidePasswords touched the program path";
  return "";
}

}  // namespace fuzz
