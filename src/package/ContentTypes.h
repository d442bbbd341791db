#pragma once

#include "xml/Splice.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// [Content_Types].xml: the content type of every part, and where to add entries.
namespace package {

class ContentTypes {
  public:
    ContentTypes(std::string_view bytes, const std::string& partName);

    // The content type of a part (zip entry name), or an empty view when none is declared.
    std::string_view typeOf(std::string_view partName) const;
    bool hasDefault(std::string_view extension) const;

    // The splices that add a Default for an extension and Overrides for parts.
    xml::Splice addDefault(std::string_view extension, std::string_view type) const;
    xml::Splice addOverride(std::string_view partName, std::string_view type) const;
    bool utf8() const { return m_utf8; }

    // Used while parsing.
    struct Builder;

  private:
    std::unordered_map<std::string, std::string> m_defaults;  // by folded extension
    std::unordered_map<std::string, std::string> m_overrides; // by folded part name, without '/'
    xml::ElementSpan m_root;
    std::optional<std::uint64_t> m_afterLastDefault;
    bool m_utf8 = true;
};

} // namespace package
