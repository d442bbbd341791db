/*
 * Swaps path texts between the carried entry and the one under the pointer while the list's mouse
 * button is down. An entry therefore moves by exchanging texts rather than by moving items. The
 * carried entry is a persistent index, set by itemClick and moved to each new position.
 */
#include "filelist/ListReordering.h"

#include "filelist/FileListView.h"

namespace filelist {

namespace {

// Screen heights above and below which an exchange also brings the neighbour into view.
constexpr int upperScrollLine = 305;
constexpr int lowerScrollLine = 364;

} // namespace

void ListReordering::itemClick() {
    const int selected = m_list.selectedIndex();
    // With no selection the carried entry is cleared, so a press between entries carries nothing.
    m_dragItem = selected ? QPersistentModelIndex(m_list.entryIndex(selected)) : QPersistentModelIndex();
}

int ListReordering::dragItem() const {
    return m_dragItem.isValid() ? m_dragItem.row() + 1 : 0;
}

void ListReordering::mouseMove(QPoint position, int screenY) {
    if (!m_listMouseDown)
        return;
    const int hitItem = m_list.entryAt(position);
    const int carried = dragItem();
    if (hitItem == 0 || carried == 0)
        return;
    const QString carriedText = m_list.entryText(carried);
    const QString hitText = m_list.entryText(hitItem);
    // Equal texts also cover the pointer resting over the carried entry itself, so nothing is
    // rewritten or reselected.
    if (hitText == carriedText)
        return;
    m_list.setEntryText(carried, hitText);
    m_list.setEntryText(hitItem, carriedText);
    m_list.selectEntry(hitItem);
    // Example: carrying 3 over 4 swaps their texts, selects 4 and makes 4 the carried entry, so
    // entry 5 swaps with it next.
    m_dragItem = QPersistentModelIndex(m_list.entryIndex(hitItem));
    // Near the top or bottom of the screen, the neighbour beyond the hit entry is scrolled into
    // view, so the list keeps moving with the drag.
    if (screenY < upperScrollLine && hitItem > 1)
        m_list.makeVisible(hitItem - 1);
    else if (screenY > lowerScrollLine && hitItem + 1 <= m_list.entryCount())
        m_list.makeVisible(hitItem + 1);
}

} // namespace filelist
