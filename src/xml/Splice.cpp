/*
 * Builds new part text from the original bytes and a list of byte-range edits, and finds where to
 * insert children into an element from the offsets of its tags. Untouched bytes are copied
 * unchanged between splices. ElementSpan records its start and end tags through recordStart and
 * recordEnd, and appendChildren then turns it into one splice.
 */
#include "xml/Splice.h"

#include <algorithm>

namespace xml {

std::string applySplices(std::string_view original, std::vector<Splice> splices) {
    // A stable sort keeps splices with equal offsets in the order given, so two insertions at one
    // offset appear in that order.
    std::stable_sort(splices.begin(), splices.end(),
                     [](const Splice& a, const Splice& b) { return a.offset < b.offset; });
    std::string out;
    out.reserve(splicedSize(original.size(), splices));
    std::uint64_t copied = 0;
    for (const Splice& splice : splices) {
        out.append(original.substr(copied, splice.offset - copied));
        out += splice.inserted;
        // Example: "abcdef" with {2, 1, "XY"} copies "ab", adds "XY", sets copied to 3, and then
        // "def" follows, giving "abXYdef".
        copied = splice.offset + splice.removed;
    }
    out.append(original.substr(copied));
    return out;
}

std::uint64_t splicedSize(std::uint64_t originalSize, const std::vector<Splice>& splices) {
    std::uint64_t size = originalSize;
    for (const Splice& splice : splices)
        size = size - splice.removed + splice.inserted.size();
    return size;
}

std::string ElementSpan::prefix() const {
    const auto colon = qualifiedName.find(':');
    // Example: "x:sheetData" gives "x:", and "sheetData" gives "".
    return colon == std::string::npos ? std::string() : qualifiedName.substr(0, colon + 1);
}

void ElementSpan::recordStart(std::uint64_t offset, std::uint64_t length, std::string name) {
    present = true;
    startTag = offset;
    startTagLength = length;
    qualifiedName = std::move(name);
}

void ElementSpan::recordEnd(std::uint64_t offset, std::uint64_t length) {
    // A zero length marks an empty-element tag, since both readers report that end with no length.
    empty = length == 0;
    endTag = offset;
}

Splice appendChildren(const ElementSpan& element, std::string children) {
    if (!element.empty)
        return {element.endTag, 0, std::move(children)};
    // Turn <name .../> into <name ...>children</name>.
    std::string replacement = ">" + children + "</" + element.qualifiedName + ">";
    // The last two bytes of the start tag are its "/>", so <row r="1"/> becomes <row
    // r="1">children</row> and any space before "/>" stays.
    return {element.startTag + element.startTagLength - 2, 2, std::move(replacement)};
}

} // namespace xml
