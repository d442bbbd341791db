#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Edits of a part expressed as byte ranges of its original text, so untouched bytes stay as they were.
namespace xml {

struct Splice {
    std::uint64_t offset = 0;
    std::uint64_t removed = 0;
    std::string inserted;
};

// Applies splices (in any order; equal offsets keep their order) to the original text.
std::string applySplices(std::string_view original, std::vector<Splice> splices);
// The size the text will have once the splices are applied.
std::uint64_t splicedSize(std::uint64_t originalSize, const std::vector<Splice>& splices);

// Where an element's tags lie, so children can be appended to it.
struct ElementSpan {
    bool present = false;
    std::uint64_t startTag = 0;
    std::uint64_t startTagLength = 0;
    std::uint64_t endTag = 0; // offset of "</..."; unused for an empty-element tag
    bool empty = false;       // written as <name/>
    std::string qualifiedName;

    // "x:" when the element is written with a prefix, else empty: new children take the same one.
    std::string prefix() const;

    void recordStart(std::uint64_t offset, std::uint64_t length, std::string name);
    void recordEnd(std::uint64_t offset, std::uint64_t length);
};

// The splice that appends children (markup) as the element's last children.
Splice appendChildren(const ElementSpan& element, std::string children);

} // namespace xml
