/*
 * Handles the two folder buttons. The folder scan asks for an extension and a start folder, then
 * adds each matching file below it; the output picker fills the output box. Both read and write
 * their last choices in the settings store and hand the chosen folder back through the reference
 * parameter, which the form keeps.
 */
#include "app/FolderButtons.h"

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "app/SettingsStore.h"
#include "filelist/AddFolder.h"
#include "filelist/FileListView.h"

#include <QDir>

namespace app {

namespace {

const std::string scanLocation = core::errorLocation("Form1", "PushButton4_Click");
const std::string outputLocation = core::errorLocation("Form1", "PushButton7_Click");
const QString folderPrompt = QStringLiteral("Please select folder:");

} // namespace

void addFolderByDialog(Form1& form, QString& lastFolder) {
    const core::Reporter report = form.reporter();
    core::Steps steps(report, scanLocation);
    SettingsStore& settings = form.settings();
    QString answer;
    // Cancelling the input box gives empty text, as an empty answer does, and either one ends the
    // button before any folder is asked for.
    steps.run(100, [&] {
        const QString preset = settings.readSetting(QStringLiteral("Extension"), QStringLiteral("xl*"));
        answer =
            form.dialogs()
                .inputBox(QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                                         "files, doc for all doc files, etc.)"),
                          form.applicationTitle(), preset)
                .value_or(QString());
        if (!answer.isEmpty())
            settings.writeSetting(QStringLiteral("Extension"), answer);
    });
    if (answer.isEmpty())
        return;
    steps.run(104, [&] { settings.writeSetting(QStringLiteral("Extension"), answer); });
    QString folder;
    steps.run(106, [&] {
        // lastFolder takes the stored value before the dialog opens, so it changes even when the
        // dialog is then cancelled.
        lastFolder = settings.readSetting(QStringLiteral("LastFolder"), QString());
        folder = form.dialogs().browseForFolder(&form, folderPrompt, lastFolder);
    });
    if (folder.isEmpty())
        return;
    steps.run(333, [&] { lastFolder = folder; });
    steps.run(334, [&] { settings.writeSetting(QStringLiteral("LastFolder"), lastFolder); });
    steps.run(110, [&] { form.setMousePointer(BusyPointer); });
    // The pattern is "*." plus the answer: "xl*" scans for "*.xl*", and "*" for "*.*". The form's
    // scan hooks let the window process its events during the scan and pass failures to this
    // button's report.
    filelist::AddFolderTree(
        folder, QStringLiteral("*.") + answer, [&](const QString& path) { form.list().addEntry(path); },
        form.scanHooks(report));
    steps.run(132, [&] { form.setMousePointer(DefaultPointer); });
}

void pickOutputFolder(Form1& form, QString& lastFolderDot) {
    const core::Reporter report = form.reporter();
    core::Steps steps(report, outputLocation);
    QString folder;
    steps.run(100, [&] {
        lastFolderDot = form.settings().readSetting(QStringLiteral("LastFolderDot"), QString());
        folder = form.dialogs().browseForFolder(&form, folderPrompt, lastFolderDot);
    });
    if (folder.isEmpty())
        return;
    bool endsInSeparator = false;
    // lastFolderDot and the stored setting take the folder exactly as chosen, before any separator
    // is added.
    steps.run(104, [&] {
        lastFolderDot = folder;
        form.settings().writeSetting(QStringLiteral("LastFolderDot"), folder);
        endsInSeparator = folder.endsWith(QDir::separator());
    });
    // A folder without a trailing separator gets one in the box, so "/home/u/out" becomes
    // "/home/u/out/". Setting the box's text also stores it through Text1_Change.
    if (!endsInSeparator)
        steps.run(106, [&] { form.setOutputFolderText(folder + QDir::separator()); });
    else
        steps.run(108, [&] { form.setOutputFolderText(folder); });
}

} // namespace app
