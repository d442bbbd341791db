#pragma once

#include "FakeSpreadsheet.h"
#include "ScriptedDialogs.h"

#include "app/Form1.h"
#include "app/RandomSource.h"
#include "app/SettingsStore.h"
#include "app/Shell.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testing_support {

class RecordingShell : public app::Shell {
  public:
    void openWebAddress(const QString& address) override { webAddresses << address; }
    void showFolder(const QString& folder) override { folders << folder; }
    QStringList webAddresses;
    QStringList folders;
};

class FixedRandom : public app::RandomSource {
  public:
    double next() override { return value; }
    double value = 0.5;
};

// A main window on scripted services, in a temporary folder of its own:
// program folder, desktop and settings file all live below root().
class TestWindow {
  public:
    TestWindow();
    ~TestWindow();

    // Builds the window; Form_Load runs unless told not to.
    app::Form1& create(bool load = true);
    // A new start of the program on the same folders and settings.
    static void reopen(TestWindow& window) { window.create(); }
    app::Form1& form() { return *m_form; }

    template <class Widget> Widget* control(const char* name) {
        return m_form->findChild<Widget*>(QLatin1String(name));
    }

    QString root() const { return m_root.path(); }
    QString programFolder() const { return m_root.path() + QStringLiteral("/program"); }
    QString settingsFile() const { return m_root.path() + QStringLiteral("/settings.ini"); }

    ScriptedDialogs dialogs;
    RecordingShell shell;
    FixedRandom random;
    FakeSpreadsheet fakeSpreadsheet;
    // The engine the window uses: the fake unless a test picks another.
    convert::SpreadsheetFactory* spreadsheets = &fakeSpreadsheet;
    std::unique_ptr<app::SettingsStore> settings;
    // What the platform reports as the desktop; empty text means it reports none.
    QString desktop;
    // Where the pointer is on the screen, as the window reads it.
    QPoint cursor{100, 330};
    int endProgramCalls = 0;

  private:
    QTemporaryDir m_root;
    std::unique_ptr<app::Form1> m_form;
};

} // namespace testing_support
