#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Locates attribute values inside one start tag that expat has already accepted, so that a single
// attribute can be changed without rewriting the rest of the tag.
namespace xml {

struct TagAttribute {
    std::size_t valueOffset = 0; // after the opening quote
    std::size_t valueLength = 0;
    std::size_t end = 0; // after the closing quote
};

// End of the element name (where a first attribute may be inserted).
std::size_t startTagNameEnd(std::string_view tag);
std::optional<TagAttribute> findTagAttribute(std::string_view tag, std::string_view qualifiedName);

} // namespace xml
