// The elements of a small XML document (a metadata part), read with expat.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foldercsv {

/// One element: its namespace and local name as `namespace local` (or the local name alone), how
/// deep it lies (the root is 1), the text directly inside it, trimmed of white space, and its
/// attributes, named as the element is.
struct XmlElement {
  std::string name;
  int depth = 0;
  std::string text;
  std::vector<std::pair<std::string, std::string>> attributes;

  /// The value of attribute `attribute_name`; empty when it has none.
  std::string_view Attribute(std::string_view attribute_name) const {
    for (const auto& [key, value] : attributes)
      if (key == attribute_name) return value;
    return {};
  }
};

/// The elements of `xml` that lie at most `most_depth` deep, in document order; none where it is
/// not well-formed or has a document type declaration (no metadata part has one, and its entities
/// are how a file would make the parser expand text without bound).
std::optional<std::vector<XmlElement>> ReadXmlElements(std::string_view xml, int most_depth);

}  // namespace foldercsv
