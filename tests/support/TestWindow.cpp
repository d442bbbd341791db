/*
 * Makes the program and Desktop folders under the temporary root, opens a settings store on a file
 * there and builds Form1 on the test's scripted services.
 */
#include "TestWindow.h"

#include <QDir>

namespace testing_support {

TestWindow::TestWindow() {
    QDir(m_root.path()).mkpath(QStringLiteral("program"));
    QDir(m_root.path()).mkpath(QStringLiteral("Desktop"));
    desktop = m_root.path() + QStringLiteral("/Desktop");
    settings = app::SettingsStore::atFile(settingsFile());
}

TestWindow::~TestWindow() = default;

app::Form1& TestWindow::create(bool load) {
    // The lambdas read desktop and cursor each time they are called, so changes made after create
    // still count. A second create replaces the form only after the new one is built.
    m_form = std::make_unique<app::Form1>(app::Form1Services{
        dialogs, shell, *settings, random, *spreadsheets, programFolder(), [this] { return desktop; },
        [this] { return cursor; }, [this] { ++endProgramCalls; }});
    if (load)
        m_form->Form_Load();
    return *m_form;
}

} // namespace testing_support
