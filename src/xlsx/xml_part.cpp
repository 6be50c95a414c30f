#include "xlsx/xml_part.h"

namespace xlsx {

base::Status StreamEntry(EntryReader& reader, XmlStream& stream) {
  // Small enough to stay in the processor's caches between inflating and
  // parsing.
  static constexpr size_t kChunk = 64 * 1024;
  for (;;) {
    char* buffer = stream.Buffer(kChunk);
    if (buffer == nullptr) {
      if (stream.stopped()) return base::Status::Ok();
      return base::Error("out of memory");
    }
    base::Result<size_t> got = reader.Read(buffer, kChunk);
    if (!got.ok()) return got.error();
    base::Status status = stream.FeedBuffer(*got, *got == 0);
    if (!status.ok() || *got == 0 || stream.stopped()) return status;
  }
}

}  // namespace xlsx
