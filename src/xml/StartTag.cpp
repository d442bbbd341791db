/*
 * Finds attribute values in the text of one start tag by a light scan that assumes the tag is
 * already well-formed. Names end at whitespace, '=', '/' or '>', and the byte after the skipped
 * '=' and whitespace is taken as the quote. All offsets are relative to the start of the tag.
 */
#include "xml/StartTag.h"

namespace xml {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool endsName(char c) {
    return isSpace(c) || c == '=' || c == '/' || c == '>';
}

} // namespace

std::size_t startTagNameEnd(std::string_view tag) {
    std::size_t i = 1; // past '<'
    // Index 1 is past '<'; for "<c/>" the result is 2, the offset of '/'.
    while (i < tag.size() && !endsName(tag[i]))
        ++i;
    return i;
}

std::optional<TagAttribute> findTagAttribute(std::string_view tag, std::string_view qualifiedName) {
    std::size_t i = startTagNameEnd(tag);
    for (;;) {
        while (i < tag.size() && isSpace(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] == '/' || tag[i] == '>')
            return std::nullopt;
        const std::size_t nameStart = i;
        while (i < tag.size() && !endsName(tag[i]))
            ++i;
        const std::string_view name = tag.substr(nameStart, i - nameStart);
        while (i < tag.size() && (isSpace(tag[i]) || tag[i] == '='))
            ++i;
        if (i >= tag.size())
            return std::nullopt;
        const char quote = tag[i++];
        const std::size_t valueStart = i;
        while (i < tag.size() && tag[i] != quote)
            ++i;
        if (i >= tag.size())
            return std::nullopt;
        // Names are compared as written, prefix included. Example: in <c r="A1" s="2">, looking up
        // "s" gives valueOffset 13, valueLength 1 and end 15.
        if (name == qualifiedName)
            return TagAttribute{valueStart, i - valueStart, i + 1};
        ++i;
    }
}

} // namespace xml
