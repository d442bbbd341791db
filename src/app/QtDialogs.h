#pragma once

#include "app/Dialogs.h"

namespace app {

// The dialogs of the desktop: QMessageBox, QInputDialog and QFileDialog.
class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    Answer messageBox(const Message& message) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    const QString& preset) override;
    QString openFiles(const OpenFilesRequest& request) override;
    QString browseForFolder(QWidget* owner, const QString& prompt, const QString& startFolder) override;

  private:
    QWidget* m_parent;
};

// Texts keep Windows line breaks (CR LF, bare CR); the desktop shows them as plain line breaks.
QString displayedLineBreaks(const QString& text);

// The selection of an open-files dialog in the folder + NUL + names shape.
QString selectionText(const QStringList& paths);

} // namespace app
