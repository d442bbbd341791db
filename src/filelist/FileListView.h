#pragma once

#include <QTreeWidget>

class QMimeData;

namespace filelist {

// The list of workbooks to convert: one column, one entry per path text, in order, repeats allowed.
// Entries are numbered from 1.
class FileListView : public QTreeWidget {
    Q_OBJECT
  public:
    explicit FileListView(QWidget* parent = nullptr);

    void addColumn(const QString& header);
    void setColumnWidthInPixels(int width);

    void addEntry(const QString& path);
    int entryCount() const;
    QString entryText(int index) const;
    void setEntryText(int index, const QString& text);
    void removeEntry(int index);
    void clearEntries();
    // The selected entry's number, or 0 when none is selected.
    int selectedIndex() const;
    void selectEntry(int index);
    QStringList entryTexts() const;
    // The number of the entry at a point of the viewport, or 0 when there is none.
    int entryAt(QPoint position) const;
    QModelIndex entryIndex(int index) const;
    void makeVisible(int index);

  signals:
    // The list's own key and double-click events, for the window to act on.
    void keyDown(int keyCode);
    void doubleClick();
    // Files and folders dropped from a file manager, in the drop's order.
    void filesDropped(const QStringList& paths);
    // Button press (any button), press on an entry, pointer move, button release.
    void mouseDown();
    void itemClick();
    void mouseMove(QPoint position);
    void mouseUp();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The local paths a drop carries in the file-list format; empty when it carries none.
QStringList droppedPaths(const QMimeData* data);

// The key code of the Delete key in the list's key events.
inline constexpr int deleteKeyCode = 46;

// True when some entry's text equals the text exactly.
bool listContains(const FileListView& list, const QString& text);

} // namespace filelist
