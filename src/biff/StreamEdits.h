#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Changes to a record stream, given at the old stream's offsets: records inserted before the record at
// an offset, and bytes overwritten in place. The new stream is put together from pieces of the old one
// and the new bytes, never copied whole.
namespace biff {

class StreamEdits {
  public:
    // Room for this many edits more, when the caller knows; most own a few bytes.
    void reserve(std::size_t edits) {
        m_edits.reserve(m_edits.size() + edits);
        m_owned.reserve(m_owned.size() + 4 * edits);
    }
    void insert(std::size_t at, std::string_view bytes);
    // The same for bytes the caller keeps until the pieces are written.
    void insertView(std::size_t at, std::string_view bytes);
    void overwrite(std::size_t at, std::string_view bytes);

    // Where an old offset lies in the new stream: behind everything inserted at or before it.
    // Valid once every insertion is known.
    std::size_t moved(std::size_t oldOffset);
    // The new stream; the views point into old and into this object.
    std::vector<std::string_view> pieces(std::string_view old);

  private:
    // Small, so that tens of thousands of edits sort quickly: owned bytes are kept in m_owned.
    struct Edit {
        std::size_t at;
        std::uintptr_t bytes; // the caller's address, or where they start in m_owned
        std::uint32_t size;
        bool owned;
        bool overwrites;
    };
    void add(std::size_t at, std::string_view bytes, bool owned, bool overwrites);
    std::string_view bytesOf(const Edit& edit) const;
    void sort();

    std::vector<Edit> m_edits;
    std::string m_owned;
    std::vector<std::size_t> m_insertedBefore; // bytes inserted by the sorted edits before each one
    std::size_t m_sortedCount = 0;             // the edits known to be in order, from the first
};

} // namespace biff
