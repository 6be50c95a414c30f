// Prints what the workbook reader gives for one sheet, for tests that check
// workbooks written by other programs.
//
//   xlsx_dump PATH          the known sheet names, one JSON string a line
//   xlsx_dump PATH SHEET    the sheet's Rows, one JSON array of texts a line
//
// A failure of the open or the read prints its text on standard output and
// ends with status 1; the reader's warnings go to standard error as
// "warning: TEXT".
#include <cstdio>
#include <string>
#include <string_view>

#include "xlsx/workbook.h"

namespace {

class StderrReporter : public xlsx::Reporter {
 public:
  void Warn(std::string_view message) override {
    std::fprintf(stderr, "warning: %.*s\n", static_cast<int>(message.size()), message.data());
  }
};

// A JSON string literal of `text` (bytes other than controls, quotes and
// backslashes pass through, so UTF-8 stays UTF-8).
std::string Json(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: xlsx_dump PATH [SHEET]\n");
    return 2;
  }
  StderrReporter reporter;
  base::Result<std::unique_ptr<xlsx::Workbook>> book = xlsx::Workbook::Open(argv[1], reporter);
  if (!book.ok()) {
    std::printf("%s\n", book.error().message().c_str());
    return 1;
  }
  if (argc == 2) {
    for (const std::string& name : (*book)->SheetNames()) std::printf("%s\n", Json(name).c_str());
    return 0;
  }
  xlsx::Rows rows;
  base::Status status = (*book)->ReadRows(argv[2], rows);
  if (!status.ok()) {
    std::printf("%s\n", status.error().message().c_str());
    return 1;
  }
  std::string line;
  for (size_t k = 0; k < rows.size(); ++k) {
    line.clear();
    line.push_back('[');
    for (size_t i = 0; i < rows.RowSize(k); ++i) {
      if (i > 0) line += ',';
      line += Json(rows.Cell(k, i));
    }
    line.append("]\n");
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return (*book)->Close().ok() ? 0 : 1;
}
