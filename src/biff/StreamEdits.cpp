/*
 * Collects insertions and overwrites given at old-stream offsets and lays out the new stream from
 * them. An edit keeps either the caller's pointer or an offset into m_owned, so owned bytes stay
 * reachable after m_owned reallocates. sort orders only the edits added since the last sort,
 * merges them in, and rebuilds the running totals of inserted bytes that moved and pieces both
 * rely on.
 */
#include "biff/StreamEdits.h"

#include <algorithm>

namespace biff {

void StreamEdits::add(std::size_t at, std::string_view bytes, bool owned, bool overwrites) {
    // bytes starts as the caller's address; an owned edit replaces it with its start in m_owned
    // below.
    Edit edit{at, reinterpret_cast<std::uintptr_t>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
              owned, overwrites};
    if (owned) {
        edit.bytes = m_owned.size();
        m_owned += bytes;
    }
    m_edits.push_back(edit);
}

void StreamEdits::insert(std::size_t at, std::string_view bytes) {
    if (!bytes.empty())
        add(at, bytes, true, false);
}

void StreamEdits::insertView(std::size_t at, std::string_view bytes) {
    if (!bytes.empty())
        add(at, bytes, false, false);
}

void StreamEdits::overwrite(std::size_t at, std::string_view bytes) {
    add(at, bytes, true, true);
}

std::string_view StreamEdits::bytesOf(const Edit& edit) const {
    const char* data = edit.owned ? m_owned.data() + edit.bytes : reinterpret_cast<const char*>(edit.bytes);
    return {data, edit.size};
}

void StreamEdits::sort() {
    if (m_sortedCount == m_edits.size())
        return;
    // Insertions at an offset go before the record there, and so before any overwrite inside it; edits
    // given later come later among equals. Edits mostly come in order, or in a few ordered runs: only
    // those given since the last sort are sorted, then merged.
    const auto before = [](const Edit& a, const Edit& b) {
        // At one offset, insertions come before overwrites; stable_sort and inplace_merge keep
        // equal edits in the order they were given.
        return a.at != b.at ? a.at < b.at : !a.overwrites && b.overwrites;
    };
    const auto newer = m_edits.begin() + static_cast<std::ptrdiff_t>(m_sortedCount);
    if (!std::is_sorted(newer, m_edits.end(), before))
        std::stable_sort(newer, m_edits.end(), before);
    std::inplace_merge(m_edits.begin(), newer, m_edits.end(), before);
    m_sortedCount = m_edits.size();
    m_insertedBefore.assign(1, 0);
    m_insertedBefore.reserve(m_edits.size() + 1);
    for (const Edit& edit : m_edits)
        m_insertedBefore.push_back(m_insertedBefore.back() + (edit.overwrites ? 0 : edit.size));
}

std::size_t StreamEdits::moved(std::size_t oldOffset) {
    sort();
    const auto after =
        std::upper_bound(m_edits.begin(), m_edits.end(), oldOffset,
                         [](std::size_t offset, const Edit& edit) { return offset < edit.at; });
    return oldOffset + m_insertedBefore[static_cast<std::size_t>(after - m_edits.begin())];
}

std::vector<std::string_view> StreamEdits::pieces(std::string_view old) {
    sort();
    std::vector<std::string_view> pieces;
    pieces.reserve(m_edits.size() * 2 + 1);
    std::size_t copied = 0;
    for (const Edit& edit : m_edits) {
        if (edit.at > copied)
            pieces.push_back(old.substr(copied, edit.at - copied));
        pieces.push_back(bytesOf(edit));
        // An overwrite steps over the old bytes it replaces; max keeps copied from going back when
        // a later edit starts inside them.
        copied = std::max(copied, edit.at + (edit.overwrites ? edit.size : 0));
    }
    if (copied < old.size())
        pieces.push_back(old.substr(copied));
    return pieces;
}

} // namespace biff
