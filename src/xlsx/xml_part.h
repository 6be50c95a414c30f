#pragma once

#include "base/result.h"
#include "xlsx/package/zip.h"
#include "xlsx/xml/xml_stream.h"

namespace xlsx {

// Streams an entry's content into `stream` a chunk at a time, until its end or
// until a handler stops the stream. Fails with the description of the first
// XML fault, or of an unpacking fault.
base::Status StreamEntry(EntryReader& reader, XmlStream& stream);

}  // namespace xlsx
