// Replays the inputs the fuzzers found, kept in
// tests/fuzz_regressions/<harness>/, through the harnesses' own entry
// functions (fuzz/targets.h). Each input is a test of its own, named after its
// harness and file; a file whose name starts with "DISABLED_" is a known fault
// not fixed yet, and its test is registered disabled.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

const fs::path kInputs = LTM_FUZZ_REGRESSIONS_DIR;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A test name from a file name: letters, digits and "_" only.
std::string TestName(std::string_view harness, std::string_view file) {
  std::string name(harness);
  name += '_';
  name += file;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  }
  return name;
}

class ReplayInput : public testing::Test {
 public:
  ReplayInput(const fuzz::Target& target, fs::path input) : target_(target), input_(input) {}

  void TestBody() override {
    SCOPED_TRACE(input_.string());
    const std::string bytes = ReadFile(input_);
    EXPECT_EQ(target_.run(bytes), "") << "input " << input_;
  }

 private:
  const fuzz::Target& target_;
  fs::path input_;
};

std::vector<fs::path> SortedFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void RegisterInputs() {
  for (const fuzz::Target& target : fuzz::Targets()) {
    for (const fs::path& input : SortedFiles(kInputs / target.name)) {
      const std::string file = input.filename().string();
      constexpr std::string_view kDisabled = "DISABLED_";
      std::string name =
          file.starts_with(kDisabled)
              ? std::string(kDisabled) + TestName(target.name, file.substr(kDisabled.size()))
              : TestName(target.name, file);
      testing::RegisterTest(
          "FuzzRegression", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
          [&target, input]() -> testing::Test* { return new ReplayInput(target, input); });
    }
  }
}

// Every folder of kept inputs belongs to a harness: a misnamed folder would
// otherwise never be replayed.
TEST(FuzzRegression, EveryFolderNamesAHarness) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(kInputs, error)) {
    if (!entry.is_directory()) continue;
    const std::string folder = entry.path().filename().string();
    SCOPED_TRACE(folder);
    const auto targets = fuzz::Targets();
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(),
                            [&](const fuzz::Target& t) { return t.name == folder; }));
  }
  EXPECT_FALSE(error) << error.message();
}

// The harnesses' checks hold on a plain valid input of each: a check that
// fired on everything would make every replay fail for the wrong reason.
TEST(FuzzRegression, ValidInputsPassEveryHarness) {
  struct Case {
    std::string_view harness;
    std::string input;
  };
  const Case cases[] = {
      {"parts", ""},
      {"worksheet",
       "<worksheet><sheetData><row r=\"2\"><c r=\"B2\"><v>1.50</v></c></row>"
       "</sheetData></worksheet>"},
      {"numfmt", std::string("\x0a\x00", 2) + "0.25"},
      {"json", std::string("\x00", 1) + R"({"transId":1,"state":"STARTED"})"},
      {"json", std::string("\x02", 1) + "caf\xc3\xa9 \xff"},
      {"flags", std::string("-p\0secret\0-a=h", 14)},
      {"zip", ""},
      {"cfb", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.harness);
    for (const fuzz::Target& target : fuzz::Targets()) {
      if (target.name == c.harness) {
        EXPECT_EQ(target.run(c.input), "");
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  RegisterInputs();
  return RUN_ALL_TESTS();
}
