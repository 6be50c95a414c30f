#include "xlsx/rows.h"

#include <cassert>
#include <limits>

namespace xlsx {

bool RowDraft::Place(size_t position, std::string_view text) {
  assert(position >= size());
  if (text.size() > std::numeric_limits<uint32_t>::max() - text_.size()) return false;
  text_ += text;
  cells_.push_back({static_cast<uint32_t>(position), static_cast<uint32_t>(text_.size())});
  return true;
}

void RowDraft::Clear() {
  text_.clear();
  cells_.clear();
}

std::string_view Rows::Cell(size_t k, size_t i) const {
  const Entry& row = rows_[k];
  assert(i < row.size);
  uint32_t begin = 0;
  uint32_t end = 0;
  if (row.placed == 0) {
    begin = i == 0 ? 0 : slots_[row.slot + i - 1];
    end = slots_[row.slot + i];
  } else {
    // Binary search over the (position, end) pairs.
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
    begin = low == 0 ? 0 : slots_[row.slot + 2 * low - 1];
    end = slots_[row.slot + 2 * low + 1];
  }
  if (begin == end) return {};
  return texts_.View(row.text, end).substr(begin);
}

std::vector<std::string_view> Rows::Row(size_t k) const {
  std::vector<std::string_view> out;
  const size_t n = RowSize(k);
  out.reserve(n);
  const Entry& row = rows_[k];
  if (row.placed == 0) {
    for (size_t i = 0; i < n; ++i) out.push_back(Cell(k, i));
    return out;
  }
  out.resize(n);
  uint32_t begin = 0;
  for (size_t j = 0; j < row.placed; ++j) {
    uint32_t position = slots_[row.slot + 2 * j];
    uint32_t end = slots_[row.slot + 2 * j + 1];
    if (end != begin) out[position] = texts_.View(row.text, end).substr(begin);
    begin = end;
  }
  return out;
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
      end = cell.end;
      slots_.PushBack(end);
      ++position;
    }
  } else {
    entry.placed = static_cast<uint32_t>(row.cells_.size());
    for (const RowDraft::Placed& cell : row.cells_) {
      slots_.PushBack(cell.position);
      slots_.PushBack(cell.end);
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
}

}  // namespace xlsx
