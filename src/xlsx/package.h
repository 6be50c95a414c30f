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

// One entry of the workbook's sheet list: its name exactly as written and the
// id of its relationship.
struct SheetListEntry {
  std::string name;
  std::string relationship_id;
};

// Collects the "sheet" elements of the workbook part's "sheets" list.
class SheetListHandler : public XmlHandler {
 public:
  void OnStart(std::string_view name, const XmlAttributes& attributes) override;
  void OnEnd(std::string_view name) override;
  std::vector<SheetListEntry> sheets;

 private:
  int depth_ = 0;
  int sheets_depth_ = 0;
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
