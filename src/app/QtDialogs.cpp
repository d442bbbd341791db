/*
 * Implements the program's dialogs with Qt's standard message, input and file dialogs, all
 * parented to the stored widget. Texts are shown with CR LF and bare CR turned into line breaks. A
 * cancelled dialog yields an empty string or nullopt rather than an error, and only an oversized
 * file selection throws.
 */
#include "app/QtDialogs.h"

#include "core/Failure.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

namespace app {

// CR LF must be replaced before bare CR; the other order would turn "a\r\nb" into "a\n\nb" instead
// of "a\nb".
QString displayedLineBreaks(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

// Needs a non-empty list. For ["/d/a.txt", "/d/b.txt"] this gives "/d", NUL, "a.txt", NUL,
// "b.txt"; a single path is returned whole.
QString selectionText(const QStringList& paths) {
    if (paths.size() == 1)
        return QDir::toNativeSeparators(paths.front());
    // Only the first path's folder is used; the other paths contribute their names alone.
    const QString folder = QDir::toNativeSeparators(QFileInfo(paths.front()).absolutePath());
    QString text = folder;
    for (const QString& path : paths)
        text += QChar(0) + QFileInfo(path).fileName();
    return text;
}

Answer QtDialogs::messageBox(const Message& message) {
    QMessageBox box(message.icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, message.title,
                    displayedLineBreaks(message.text), QMessageBox::NoButton, m_parent);
    // Plain text keeps characters such as "<" from being read as markup.
    box.setTextFormat(Qt::PlainText);
    if (message.buttons == Buttons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        // With OK only, how the box was closed is ignored and the answer is always Ok.
        return Answer::Ok;
    }
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Only an explicit No default selects No; any other value makes Yes the default.
    box.setDefaultButton(message.defaultButton == Answer::No ? QMessageBox::No : QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

std::optional<QString> QtDialogs::inputBox(const QString& prompt, const QString& title,
                                           const QString& preset) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(m_parent, title, displayedLineBreaks(prompt), QLineEdit::Normal, preset, &ok);
    // A cancelled dialog gives nullopt, unlike an accepted empty text, which is returned as an
    // empty string.
    if (!ok)
        return std::nullopt;
    return answer;
}

QString QtDialogs::openFiles(const OpenFilesRequest& request) {
    const QStringList paths =
        QFileDialog::getOpenFileNames(m_parent, request.title, QString(), request.filter);
    // An empty string means the user cancelled.
    if (paths.isEmpty())
        return QString();
    const QString text = selectionText(paths);
    // The limit counts UTF-16 units of the joined text, separators included.
    if (text.size() > request.maxCharacters)
        throw core::Failure("The file name buffer is too small for the selected files.", 20476);
    return text;
}

QString QtDialogs::browseForFolder(QWidget* owner, const QString& prompt, const QString& startFolder) {
    // Without an owner the dialog falls back to the stored parent.
    QFileDialog dialog(owner ? owner : m_parent, prompt, startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // A start folder that does not exist is not preselected.
    if (!startFolder.isEmpty() && QFileInfo(startFolder).isDir())
        dialog.selectFile(startFolder);
    // Cancelling, or accepting with nothing chosen, yields an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return QDir::toNativeSeparators(dialog.selectedFiles().front());
}

} // namespace app
