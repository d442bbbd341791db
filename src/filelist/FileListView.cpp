/*
 * A one-column QTreeWidget used as a flat, numbered list of path texts. Each public number n maps
 * to top-level row n - 1, and a number outside the rows yields an empty text, a no-op or 0.
 * Entries are added, read, rewritten and removed by number, painted by ElidedPathDelegate, and the
 * list accepts only drops that carry local files. The mouse and key overrides let the base class
 * act first and then emit plain signals, so a listener that reads the selection, as ListReordering
 * does, sees the state after the event.
 */
#include "filelist/FileListView.h"

#include "filelist/ElidedPathDelegate.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

namespace filelist {

FileListView::FileListView(QWidget* parent) : QTreeWidget(parent) {
    // The list starts with no columns; addColumn adds each one together with its header label.
    setColumnCount(0);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // Drops come from file managers; entries are never dragged out of the list.
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setMouseTracking(true);
    // The file name is the part a user reads: long paths lose their middle, not their end.
    setItemDelegate(new ElidedPathDelegate(this));
}

void FileListView::addColumn(const QString& header) {
    setColumnCount(columnCount() + 1);
    QTreeWidgetItem* labels = headerItem();
    // The new column is the last one, so its label goes at columnCount() - 1.
    labels->setText(columnCount() - 1, header);
}

void FileListView::setColumnWidthInPixels(int width) {
    // Only column 0 is sized, the one addEntry fills.
    setColumnWidth(0, width);
}

void FileListView::addEntry(const QString& path) {
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, path);
    // Only the enabled and selectable flags are set, so entries cannot be edited or dragged.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

int FileListView::entryCount() const {
    return topLevelItemCount();
}

QString FileListView::entryText(int index) const {
    // Numbers start at 1. topLevelItem returns null outside the rows, so 0 or a number past the
    // end reads as an empty string.
    const QTreeWidgetItem* item = topLevelItem(index - 1);
    return item ? item->text(0) : QString();
}

void FileListView::setEntryText(int index, const QString& text) {
    if (QTreeWidgetItem* item = topLevelItem(index - 1))
        item->setText(0, text);
}

void FileListView::removeEntry(int index) {
    // takeTopLevelItem returns null for a row outside the list, and deleting null does nothing.
    delete takeTopLevelItem(index - 1);
}

void FileListView::clearEntries() {
    clear();
}

int FileListView::selectedIndex() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // Single selection allows at most one selected item, so the first is the selection; its row 0
    // becomes number 1.
    return selected.isEmpty() ? 0 : indexOfTopLevelItem(selected.front()) + 1;
}

void FileListView::selectEntry(int index) {
    if (QTreeWidgetItem* item = topLevelItem(index - 1)) {
        // Making the item current as well as selected lets keyboard navigation start from it.
        setCurrentItem(item);
        item->setSelected(true);
    }
}

int FileListView::entryAt(QPoint position) const {
    QTreeWidgetItem* item = itemAt(position);
    // position is in viewport coordinates, as itemAt expects.
    return item ? indexOfTopLevelItem(item) + 1 : 0;
}

QModelIndex FileListView::entryIndex(int index) const {
    // Column 0 of row index - 1. ListReordering keeps this as a persistent index so that it
    // follows rows as they shift.
    return model()->index(index - 1, 0);
}

void FileListView::makeVisible(int index) {
    if (QTreeWidgetItem* item = topLevelItem(index - 1))
        scrollToItem(item);
}

QStringList FileListView::entryTexts() const {
    QStringList texts;
    // Goes through entryText, so the texts come in display order from number 1 up.
    for (int i = 1; i <= entryCount(); ++i)
        texts << entryText(i);
    return texts;
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    QTreeWidget::keyPressEvent(event);
    // Delete is reported as deleteKeyCode, and every other key passes its Qt key code unchanged;
    // both are emitted after the view has handled the key.
    emit keyDown(event->key() == Qt::Key_Delete ? deleteKeyCode : event->key());
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    emit doubleClick();
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    // The base handler updates the selection first, so a listener of itemClick that reads
    // selectedIndex gets the entry just pressed.
    QTreeWidget::mousePressEvent(event);
    emit mouseDown();
    // itemClick fires only when the press lands on an entry, while mouseDown fires for any press.
    if (itemAt(event->position().toPoint()))
        emit itemClick();
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    // Moves with a button held carry an entry; the view's own drag selection would fight that.
    if (event->buttons() == Qt::NoButton)
        QTreeWidget::mouseMoveEvent(event);
    emit mouseMove(event->position().toPoint());
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    emit mouseUp();
}

QStringList droppedPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    // Only local-file URLs count, so a drop that carries only web links yields an empty list.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

void FileListView::dragEnterEvent(QDragEnterEvent* event) {
    // Rejecting on enter and again on each move keeps the pointer showing that the drop would be
    // refused.
    if (droppedPaths(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    if (droppedPaths(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void FileListView::dropEvent(QDropEvent* event) {
    const QStringList paths = droppedPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Paths are emitted in the order the drop carries them; the list adds no entries itself.
    emit filesDropped(paths);
}

bool listContains(const FileListView& list, const QString& text) {
    // A linear scan comparing exact texts, so paths that differ only in case or separators count
    // as different.
    for (int i = 1; i <= list.entryCount(); ++i)
        if (list.entryText(i) == text)
            return true;
    return false;
}

} // namespace filelist
