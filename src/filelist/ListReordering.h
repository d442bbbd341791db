#pragma once

#include <QPersistentModelIndex>
#include <QPoint>

namespace filelist {

class FileListView;

// Moves an entry up or down the list while a mouse button is held: each time the pointer comes
// over another entry, the carried entry and that one exchange places.
class ListReordering {
  public:
    explicit ListReordering(FileListView& list) : m_list(list) {}

    void mouseDown() { m_listMouseDown = true; }
    void mouseUp() { m_listMouseDown = false; }
    // The entry that was clicked becomes the carried one.
    void itemClick();
    // A move over the list at a point of its viewport, with the pointer's height on the screen.
    void mouseMove(QPoint position, int screenY);

    bool listMouseDown() const { return m_listMouseDown; }
    // The carried entry's number, or 0 for none (also once that entry has been removed).
    int dragItem() const;

  private:
    FileListView& m_list;
    bool m_listMouseDown = false;
    // Row indexes that follow removals: a removed entry leaves an invalid index, which counts as none.
    QPersistentModelIndex m_dragItem;
};

} // namespace filelist
