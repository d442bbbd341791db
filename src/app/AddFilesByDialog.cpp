/*
 * Runs the button that adds picked files. It asks the dialogs service for files and turns the
 * NUL-separated answer into list entries, with each step reporting under the PushButton1_Click
 * location. The answer is either one full path or a folder followed by names, and every path
 * passes the bad-filename test before it is added.
 */
#include "app/AddFilesByDialog.h"

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "core/PathText.h"
#include "filelist/FileListView.h"
#include "filelist/FilePaths.h"

namespace app {

namespace {

const std::string location = core::errorLocation("Form1", "PushButton1_Click");
constexpr int tooManyFiles = 20476;

// Explorer-style flags: read-only box ticked, multi-select, explorer look, long names.
constexpr unsigned dialogFlags = 0x280201;

} // namespace

void addFilesByDialog(Form1& form) {
    const core::Reporter report = form.reporter();
    core::Steps steps(report, location);
    // Failures numbered 20476, which openFiles throws when the picked names would pass
    // maxCharacters, are singled out so the check after the dialog can answer them with its own
    // message.
    steps.handleFailuresNumbered(tooManyFiles);
    filelist::FileListView& list = form.list();

    // The three numbers tag the test, add and refuse steps; a refused path is only named in a
    // message and never added.
    auto addOrRefuse = [&](int testLine, int addLine, int refuseLine, const QString& path) {
        if (!steps.test(testLine, [&] { return !filelist::hasBadFileName(path); }))
            steps.run(refuseLine, [&] {
                form.showMessage(path +
                                 QStringLiteral("\r\rwas not added because it has bad characters in the "
                                                "filename."));
            });
        else
            steps.run(addLine, [&] { list.addEntry(path); });
    };

    OpenFilesRequest request;
    QString selection;
    steps.run(100, [&] { selection.clear(); });
    steps.run(102, [&] { request.flags = dialogFlags; });
    steps.run(104,
              [&] { request.title = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"); });
    steps.run(106, [&] { request.filter = QStringLiteral("All Excel Files (*.xl*)"); });
    request.maxCharacters = 30000;
    steps.run(108, [&] { selection = form.dialogs().openFiles(request); });
    if (steps.lastFailureNumber() == tooManyFiles) {
        form.showMessage(QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the "
                                        "\"Add All\" button."));
        return;
    }
    // An empty selection, as a cancel gives, ends the button without any message.
    if (selection.isEmpty())
        return;

    QStringList parts;
    steps.run(112, [&] { parts = selection.split(QChar(0)); });
    // One part is a single full path; otherwise the first part is the folder and the rest are
    // names, so the parts "/d", "a.xlsx", "b.xlsx" give two entries under /d.
    if (parts.size() == 1) {
        addOrRefuse(118, 120, 122, parts.front());
        return;
    }
    const QString folder = parts.front();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        QString path;
        steps.run(132, [&] { path = folder + QChar(core::nativeSeparator) + parts[i]; });
        steps.run(134, [&] { path = filelist::collapseBackslashes(path); });
        addOrRefuse(136, 138, 140, path);
    }
}

} // namespace app
