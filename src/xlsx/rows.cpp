/*
 * Packs a finished draft into one compact byte record and answers later reads straight from those
 * bytes. Append picks the layout and slot width, writes the slots and then the Row's own texts,
 * and keeps an Entry that tells how to decode them. Cell and Row go back through RecordOf,
 * LoadSlot and Value, so writer and readers must agree on slot order, the highest-bit mark and
 * where the texts start. An own text stores just its end; its beginning comes from the own text
 * before it.
 */
#include "xlsx/rows.h"

#include <algorithm>
#include <cassert>

namespace xlsx {
namespace {

// A draft's mark of a shared-string index; a record's slots use their own
// highest bit.
constexpr uint32_t kShared = RowDraft::kShared;

// The highest bit of a slot of `width` bytes.
uint32_t SharedBit(uint32_t width) { return uint32_t{1} << (8 * width - 1); }

// Slots are put together byte by byte, lowest first, so a three-byte width works and a record
// needs no alignment. StoreSlot must keep the same order.
uint32_t LoadSlot(const unsigned char* slots, size_t i, uint32_t width) {
  const unsigned char* at = slots + i * width;
  switch (width) {
    case 1:
      return at[0];
    case 2:
      return at[0] | uint32_t{at[1]} << 8;
    case 3:
      return at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16;
    default:
      return at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
  }
}

void StoreSlot(unsigned char* slots, size_t i, uint32_t width, uint32_t value) {
  unsigned char* at = slots + i * width;
  switch (width) {
    case 4:
      at[3] = static_cast<unsigned char>(value >> 24);
      [[fallthrough]];
    case 3:
      at[2] = static_cast<unsigned char>(value >> 16);
      [[fallthrough]];
    case 2:
      at[1] = static_cast<unsigned char>(value >> 8);
      [[fallthrough]];
    default:
      at[0] = static_cast<unsigned char>(value);
  }
}

}  // namespace

void RowDraft::Clear() {
  text_.clear();
  cells_.clear();
}

// A sparse Row has at least one placed text, so a `placed` of 0 can stand for dense. The slot
// count found here locates the texts and must match what Append wrote.
Rows::Record Rows::RecordOf(const Entry& row) const {
  const auto* slots = reinterpret_cast<const unsigned char*>(
      records_.Data(TextBlocks::Position{row.block, row.offset}));
  const size_t count = row.placed == 0 ? row.size : 2 * size_t{row.placed};
  return Record{slots, reinterpret_cast<const char*>(slots) + count * row.width, row.width};
}

std::string_view Rows::Value(const Record& record, uint32_t value, uint32_t begin) const {
  const uint32_t shared = SharedBit(record.width);
  if (value & shared) return strings_->Item(value & ~shared);
  return std::string_view(record.texts + begin, value - begin);
}

std::string_view Rows::Cell(size_t k, size_t i) const {
  const Entry& row = rows_[k];
  assert(i < row.size);
  const Record record = RecordOf(row);
  const uint32_t shared = SharedBit(record.width);
  // The text begins where the nearest own text before it ends.
  if (row.placed == 0) {
    const uint32_t value = LoadSlot(record.slots, i, record.width);
    if (value & shared) return Value(record, value, 0);
    uint32_t begin = 0;
    for (size_t j = i; j-- > 0;) {
      const uint32_t before = LoadSlot(record.slots, j, record.width);
      if (!(before & shared)) {
        begin = before;
        break;
      }
    }
    return Value(record, value, begin);
  }
  // Finds the first placed position not below `i`, relying on ascending positions. With texts at 0
  // and 9, asking for 4 stops at 9, which differs, so the cell is empty.
  size_t low = 0;
  size_t high = row.placed;
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (LoadSlot(record.slots, 2 * mid, record.width) < i) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low == row.placed || LoadSlot(record.slots, 2 * low, record.width) != i) return {};
  const uint32_t value = LoadSlot(record.slots, 2 * low + 1, record.width);
  if (value & shared) return Value(record, value, 0);
  uint32_t begin = 0;
  for (size_t j = low; j-- > 0;) {
    const uint32_t before = LoadSlot(record.slots, 2 * j + 1, record.width);
    if (!(before & shared)) {
      begin = before;
      break;
    }
  }
  return Value(record, value, begin);
}

std::vector<std::string_view> Rows::Row(size_t k) const {
  const Entry& row = rows_[k];
  std::vector<std::string_view> out(row.size);
  // An empty Row has width 0 and no record, so it must leave before RecordOf and SharedBit depend
  // on them.
  if (row.size == 0) return out;
  const Record record = RecordOf(row);
  const uint32_t shared = SharedBit(record.width);
  uint32_t begin = 0;
  if (row.placed == 0) {
    for (size_t i = 0; i < row.size; ++i) {
      const uint32_t value = LoadSlot(record.slots, i, record.width);
      out[i] = Value(record, value, begin);
      if (!(value & shared)) begin = value;
    }
    return out;
  }
  for (size_t j = 0; j < row.placed; ++j) {
    const uint32_t value = LoadSlot(record.slots, 2 * j + 1, record.width);
    out[LoadSlot(record.slots, 2 * j, record.width)] = Value(record, value, begin);
    if (!(value & shared)) begin = value;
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
  entry.size = static_cast<uint32_t>(row.size());
  if (entry.size == 0) {
    rows_.PushBack(entry);
    return;
  }
  // Dense costs a slot per position, sparse two per placed text.
  const bool dense = entry.size <= 2 * row.cells_.size();
  // The slot width: the largest text end, shared-string index and (in a
  // sparse Row) position must fit below the slot's highest bit.
  uint32_t largest = static_cast<uint32_t>(row.text_.size());
  for (const RowDraft::Placed& cell : row.cells_) {
    if (cell.value & kShared) largest = std::max(largest, cell.value & ~kShared);
  }
  if (!dense) largest = std::max(largest, entry.size - 1);
  // A largest value of 127 fits one byte; 128 would collide with the mark 0x80 and takes two. Four
  // bytes suffice for text ends and indexes, since the draft refuses those of 2^31 or more.
  uint32_t width = 1;
  while (width < 4 && largest >= SharedBit(width)) ++width;
  entry.width = width;
  const size_t slots = dense ? entry.size : 2 * row.cells_.size();
  TextBlocks::Position at;
  auto* record =
      reinterpret_cast<unsigned char*>(records_.Append(slots * width + row.text_.size(), at));
  entry.block = at.block;
  entry.offset = at.offset;
  const uint32_t shared = SharedBit(width);
  // Moves the mark from bit 31 to the highest bit of this width: index 5 becomes 0x85 in a
  // one-byte slot.
  auto slot_value = [&](uint32_t value) {
    return value & kShared ? shared | (value & ~kShared) : value;
  };
  // Gaps repeat the end of the last own text, so they read back as empty. "ab" at 0, shared item 5
  // at 1 and "c" at 3 give slots 2, 0x85, 2, 3 and then "abc"; cell 3 runs from 2 to 3.
  if (dense) {
    uint32_t end = 0;
    size_t position = 0;
    for (const RowDraft::Placed& cell : row.cells_) {
      for (; position < cell.position; ++position) StoreSlot(record, position, width, end);
      StoreSlot(record, position++, width, slot_value(cell.value));
      if (!(cell.value & kShared)) end = cell.value;
    }
  } else {
    entry.placed = static_cast<uint32_t>(row.cells_.size());
    size_t j = 0;
    for (const RowDraft::Placed& cell : row.cells_) {
      StoreSlot(record, j++, width, cell.position);
      StoreSlot(record, j++, width, slot_value(cell.value));
    }
  }
  if (!row.text_.empty()) {
    std::copy_n(row.text_.data(), row.text_.size(), record + slots * width);
  }
  rows_.PushBack(entry);
}

// A Row with a placed empty text has a size of at least 1 and stops the trimming. Empty Rows own
// no record, so `records_` stays as it is.
void Rows::TrimTrailingEmpty() {
  size_t n = rows_.size();
  while (n > 0 && rows_[n - 1].size == 0) --n;
  rows_.Truncate(n);
}

// The shared-string table is released too, so UseSharedStrings must be called again before
// appending Rows that refer to it.
void Rows::Clear() {
  rows_.Clear();
  records_.Clear();
  strings_.reset();
}

}  // namespace xlsx
