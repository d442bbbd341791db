#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

namespace filelist {

// The path as it fits the width: whole when it fits, else its beginning, "…" and the file name, so that
// the name a user reads stays whole; a name too long for that is shortened in its middle.
QString elidePath(const QString& path, const QFontMetrics& metrics, int width);

// Paints each entry's path shortened in the middle, and shows a shortened path whole as its tip.
class ElidedPathDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  private:
    // The entry's painting option with its text as it fits.
    QStyleOptionViewItem fitted(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

} // namespace filelist
