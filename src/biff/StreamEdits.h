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
    // Room for this many edits more, when the caller knows.
    void reserve(std::size_t edits) { m_edits.reserve(m_edits.size() + edits); }
    void insert(std::size_t at, std::string bytes);
    // The same for bytes the caller keeps until the pieces are written.
    void insertView(std::size_t at, std::string_view bytes);
    void overwrite(std::size_t at, std::string bytes);

    // Where an old offset lies in the new stream: behind everything inserted at or before it.
    // Valid once every insertion is known.
    std::size_t moved(std::size_t oldOffset);
    // The new stream; the views point into old and into this object.
    std::vector<std::string_view> pieces(std::string_view old);

  private:
    struct Edit {
        std::size_t at;
        bool overwrites;
        std::string owned;
        std::string_view bytes; // owned, or the caller's
    };
    void sort();

    std::vector<Edit> m_edits;
    std::vector<std::size_t> m_insertedBefore; // bytes inserted by the sorted edits before each one
    bool m_sorted = true;
};

} // namespace biff
