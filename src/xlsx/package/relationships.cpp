/*
 * Collects the relationship elements of a relationships part, and works out by string handling
 * alone which part holds a source's relationships and which part a target names.
 */
#include "xlsx/package/relationships.h"

namespace xlsx {

// An absent attribute becomes an empty string, and the element is kept all the same.
void RelationshipsHandler::OnStart(std::string_view name, const XmlAttributes& attributes) {
  if (name != "Relationship") return;
  Relationship r;
  r.id = attributes.Get("Id").value_or("");
  r.type = attributes.Get("Type").value_or("");
  r.target = attributes.Get("Target").value_or("");
  r.external = attributes.Get("TargetMode").value_or("") == "External";
  relationships.push_back(std::move(r));
}

std::string RelationshipsPartName(std::string_view part) {
  size_t slash = part.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? "" : part.substr(0, slash + 1);
  std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  std::string name(folder);
  name += "_rels/";
  name += file;
  name += ".rels";
  return name;
}

// Joins first, then resolves: source "xl/workbook.xml" with target "../docProps/app.xml" gives
// "xl/../docProps/app.xml", and ".." removes "xl", leaving "docProps/app.xml".
std::string ResolveTarget(std::string_view source, std::string_view target) {
  std::string joined;
  if (!target.empty() && target[0] == '/') {
    joined = target.substr(1);
  } else {
    size_t slash = source.rfind('/');
    if (slash != std::string_view::npos) joined = source.substr(0, slash + 1);
    joined += target;
  }
  // These are views into `joined`, which must stay unchanged until `out` is built.
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." above the package root is dropped, so the result never climbs out of the package.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

bool IsOfficeDocumentType(std::string_view type) {
  return type == "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" ||
         type == "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";
}

}  // namespace xlsx
