#include "biff/StreamEdits.h"

#include <algorithm>

namespace biff {

void StreamEdits::insert(std::size_t at, std::string bytes) {
    if (!bytes.empty()) {
        m_edits.push_back({at, false, std::move(bytes), {}});
        m_sorted = false;
    }
}

void StreamEdits::insertView(std::size_t at, std::string_view bytes) {
    if (!bytes.empty()) {
        m_edits.push_back({at, false, {}, bytes});
        m_sorted = false;
    }
}

void StreamEdits::overwrite(std::size_t at, std::string bytes) {
    m_edits.push_back({at, true, std::move(bytes), {}});
    m_sorted = false;
}

void StreamEdits::sort() {
    if (m_sorted)
        return;
    // Insertions at an offset go before the record there, and so before any overwrite inside it.
    const auto before = [](const Edit& a, const Edit& b) {
        return a.at != b.at ? a.at < b.at : !a.overwrites && b.overwrites;
    };
    if (!std::is_sorted(m_edits.begin(), m_edits.end(), before))
        std::stable_sort(m_edits.begin(), m_edits.end(), before);
    for (Edit& edit : m_edits)
        if (!edit.owned.empty())
            edit.bytes = edit.owned; // the strings have found their places
    m_insertedBefore.assign(1, 0);
    for (const Edit& edit : m_edits)
        m_insertedBefore.push_back(m_insertedBefore.back() + (edit.overwrites ? 0 : edit.bytes.size()));
    m_sorted = true;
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
        pieces.emplace_back(edit.bytes);
        copied = std::max(copied, edit.at + (edit.overwrites ? edit.bytes.size() : 0));
    }
    if (copied < old.size())
        pieces.push_back(old.substr(copied));
    return pieces;
}

} // namespace biff
