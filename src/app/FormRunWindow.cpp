/*
 * Adapts the main window to the conversion run's interface by forwarding each call to the form,
 * its list or its progress bar. Paths cross between the run's std::string and QString in the local
 * file-name encoding, while messages and questions cross as UTF-8. The run can also hand control
 * back to the window's event loop.
 */
#include "app/FormRunWindow.h"

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "app/ProgressBar.h"
#include "filelist/FileListView.h"

#include <QCoreApplication>
#include <QFile>

namespace app {

// The reporter is taken from the form once, here, and the same copy is handed out for this
// object's life.
FormRunWindow::FormRunWindow(Form1& form) : m_form(form), m_reporter(form.reporter()) {}

int FormRunWindow::entryCount() {
    return m_form.list().entryCount();
}

std::string FormRunWindow::entryText(int index) {
    // encodeName gives the bytes the file system expects for the path, which need not be UTF-8.
    return QFile::encodeName(m_form.list().entryText(index)).toStdString();
}

std::string FormRunWindow::outputFolder() {
    return QFile::encodeName(m_form.outputFolderText()).toStdString();
}

void FormRunWindow::setMousePointer(int value) {
    m_form.setMousePointer(value);
}

void FormRunWindow::setProgress(double percent) {
    m_form.progressBar().setPercent(percent);
}

void FormRunWindow::setProgressText(const std::string& text) {
    // Decoded with the file-name encoding, so a caption holding a path's bytes shows the same name
    // the list shows.
    m_form.progressBar().setCaption(QFile::decodeName(QByteArray::fromStdString(text)));
}

void FormRunWindow::showMessage(const std::string& text) {
    m_form.showMessage(QString::fromStdString(text));
}

bool FormRunWindow::askYesNo(const std::string& question) {
    // Yes is the preset button, so pressing Enter answers yes.
    return m_form.dialogs().messageBox({QString::fromStdString(question), m_form.applicationTitle(),
                                        Buttons::YesNo, Icon::None, Answer::Yes}) == Answer::Yes;
}

void FormRunWindow::yield() {
    // Runs every pending event on each call; yieldNowAndThen below leaves the timing to the form's
    // throttle instead.
    QCoreApplication::processEvents();
}

void FormRunWindow::yieldNowAndThen() {
    m_form.yieldNowAndThen();
}

} // namespace app
