#include "filelist/ElidedPathDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace filelist {

QString elidePath(const QString& path, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const qsizetype separator = path.lastIndexOf(QLatin1Char('/'));
    if (separator > 0) {
        const QString name = path.mid(separator);
        const QString folder =
            metrics.elidedText(path.left(separator), Qt::ElideRight, width - metrics.horizontalAdvance(name));
        // At least one character of the folder before the "…".
        if (folder.size() > 1)
            return folder + name;
    }
    return metrics.elidedText(path, Qt::ElideMiddle, width);
}

QStyleOptionViewItem ElidedPathDelegate::fitted(const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const {
    QStyleOptionViewItem fit = option;
    initStyleOption(&fit, index);
    const QWidget* widget = fit.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The style draws the text inside its text rectangle, less a margin on either side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &fit, widget);
    fit.text = elidePath(fit.text, fit.fontMetrics, text.width() - 2 * margin);
    // Should the style find less room than reckoned here, it too cuts in the middle.
    fit.textElideMode = Qt::ElideMiddle;
    return fit;
}

void ElidedPathDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const QStyleOptionViewItem fit = fitted(option, index);
    const QStyle* style = fit.widget ? fit.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &fit, painter, fit.widget);
}

bool ElidedPathDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event && view && event->type() == QEvent::ToolTip && index.isValid()) {
        const QString path = index.data(Qt::DisplayRole).toString();
        if (fitted(option, index).text != path) {
            QToolTip::showText(event->globalPos(), path, view->viewport(), option.rect);
            return true;
        }
    }
    // A path shown whole leaves the tip to the list's own hint.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace filelist
