#include "xlsx/rows.h"

#include <cassert>

namespace xlsx {
namespace {

// Marks a value that is a shared-string index rather than a text end.
constexpr uint32_t kShared = uint32_t{1} << 31;

}  // namespace

bool RowDraft::Place(size_t position, std::string_view text) {
  assert(position >= size());
  if (text.size() >= kShared - text_.size()) return false;
  text_ += text;
  cells_.push_back({static_cast<uint32_t>(position), static_cast<uint32_t>(text_.size())});
  return true;
}

bool RowDraft::PlaceShared(size_t position, size_t index) {
  assert(position >= size());
  if (index >= kShared) return false;
  cells_.push_back({static_cast<uint32_t>(position), kShared | static_cast<uint32_t>(index)});
  return true;
}

void RowDraft::Clear() {
  text_.clear();
  cells_.clear();
}

std::string_view Rows::Value(const Entry& row, uint32_t value, uint32_t begin) const {
  if (value & kShared) return strings_->Item(value & ~kShared);
  if (begin == value) return {};
  return texts_.View(row.text, value).substr(begin);
}

std::string_view Rows::Cell(size_t k, size_t i) const {
  const Entry& row = rows_[k];
  assert(i < row.size);
  // The text begins where the nearest own text before it ends.
  if (row.placed == 0) {
    uint32_t value = slots_[row.slot + i];
    if (value & kShared) return Value(row, value, 0);
    uint32_t begin = 0;
    for (size_t j = i; j-- > 0;) {
      uint32_t before = slots_[row.slot + j];
      if (!(before & kShared)) {
        begin = before;
        break;
      }
    }
    return Value(row, value, begin);
  }
  size_t low = 0;
  size_t high = row.placed;
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (slots_[row.slot + 2 * mid] < i) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low == row.placed || slots_[row.slot + 2 * low] != i) return {};
  uint32_t value = slots_[row.slot + 2 * low + 1];
  if (value & kShared) return Value(row, value, 0);
  uint32_t begin = 0;
  for (size_t j = low; j-- > 0;) {
    uint32_t before = slots_[row.slot + 2 * j + 1];
    if (!(before & kShared)) {
      begin = before;
      break;
    }
  }
  return Value(row, value, begin);
}

std::vector<std::string_view> Rows::Row(size_t k) const {
  const Entry& row = rows_[k];
  std::vector<std::string_view> out(row.size);
  uint32_t begin = 0;
  if (row.placed == 0) {
    for (size_t i = 0; i < row.size; ++i) {
      uint32_t value = slots_[row.slot + i];
      out[i] = Value(row, value, begin);
      if (!(value & kShared)) begin = value;
    }
    return out;
  }
  for (size_t j = 0; j < row.placed; ++j) {
    uint32_t value = slots_[row.slot + 2 * j + 1];
    out[slots_[row.slot + 2 * j]] = Value(row, value, begin);
    if (!(value & kShared)) begin = value;
  }
  return out;
}

void Rows::UseSharedStrings(std::shared_ptr<const SharedStrings> strings) {
  strings_ = std::move(strings);
}

void Rows::AppendEmpty(size_t count) {
  for (size_t i = 0; i < count; ++i) rows_.PushBack(Entry{});
}

void Rows::Append(const RowDraft& row) {
  Entry entry;
  entry.slot = slots_.size();
  entry.size = static_cast<uint32_t>(row.size());
  if (!row.text_.empty()) entry.text = texts_.Add(row.text_);
  // Dense costs a slot per position, sparse two per placed text.
  if (entry.size <= 2 * row.cells_.size()) {
    uint32_t end = 0;
    uint32_t position = 0;
    for (const RowDraft::Placed& cell : row.cells_) {
      for (; position < cell.position; ++position) slots_.PushBack(end);
      slots_.PushBack(cell.value);
      if (!(cell.value & kShared)) end = cell.value;
      ++position;
    }
  } else {
    entry.placed = static_cast<uint32_t>(row.cells_.size());
    for (const RowDraft::Placed& cell : row.cells_) {
      slots_.PushBack(cell.position);
      slots_.PushBack(cell.value);
    }
  }
  rows_.PushBack(entry);
}

void Rows::TrimTrailingEmpty() {
  size_t n = rows_.size();
  while (n > 0 && rows_[n - 1].size == 0) --n;
  rows_.Truncate(n);
}

void Rows::Clear() {
  rows_.Clear();
  slots_.Clear();
  texts_.Clear();
  strings_.reset();
}

}  // namespace xlsx
