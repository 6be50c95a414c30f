#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xlsx/xml/xml_stream.h"

namespace xlsx {

// One relationship of a relationships part.
struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
};

// Collects the "Relationship" elements of a relationships part.
class RelationshipsHandler : public XmlHandler {
 public:
  void OnStart(std::string_view name, const XmlAttributes& attributes) override;
  void OnEnd(std::string_view) override {}
  std::vector<Relationship> relationships;
};

// The name of the relationships part of `part`: "xl/workbook.xml" has
// "xl/_rels/workbook.xml.rels"; the package itself ("") has "_rels/.rels".
std::string RelationshipsPartName(std::string_view part);

// The part that `target`, a relationship target of `source` (a part name, ""
// for the package), names: relative to the source's folder unless it starts
// with "/", with "." and ".." resolved.
std::string ResolveTarget(std::string_view source, std::string_view target);

// True for a relationship type naming the workbook part, in the
// transitional or the strict form.
bool IsOfficeDocumentType(std::string_view type);

}  // namespace xlsx
