#pragma once

#include "core/Steps.h"
#include "core/ThrottledYield.h"
#include "filelist/AddFolder.h"

#include <QCursor>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace convert {
class ConversionRun;
class SpreadsheetFactory;
} // namespace convert

namespace filelist {
class FileListView;
class ListReordering;
} // namespace filelist

namespace app {

class Dialogs;
class FormRunWindow;
class ProgressBar;
class RandomSource;
class SettingsStore;
class Shell;

// What the window reaches outside itself; main() wires the real ones, tests their own.
struct Form1Services {
    Dialogs& dialogs;
    Shell& shell;
    SettingsStore& settings;
    RandomSource& random;
    convert::SpreadsheetFactory& spreadsheets;
    QString programFolder;
    std::function<QString()> desktopLocation;
    // The pointer's position on the screen.
    std::function<QPoint()> cursorPosition;
    // Ends the process at once, without returning.
    std::function<void()> endProgram;
};

// Window-wide pointer values.
enum Pointer { DefaultPointer = 0, ArrowPointer = 1, BusyPointer = 11, CustomPointer = 99 };

// The program's only window.
class Form1 : public QWidget {
    Q_OBJECT
  public:
    explicit Form1(Form1Services services, QWidget* parent = nullptr);
    ~Form1() override;

    // The start-up sequence; the window is shown after it returns.
    void Form_Load();
    // Files and folders handed to the program at start-up (a file manager's "Open With"): listed as a
    // drop of the same paths would list them.
    void addStartupPaths(const QStringList& paths);

    int mousePointer() const { return m_mousePointer; }
    void setMousePointer(int value);
    bool isBusy() const { return m_mousePointer == BusyPointer; }
    const QString& applicationTitle() const { return m_applicationTitle; }

    // A plain message: OK only, no icon, the application title.
    void showMessage(const QString& text);
    core::Reporter reporter();

    Dialogs& dialogs() { return m_services.dialogs; }
    SettingsStore& settings() { return m_services.settings; }
    filelist::FileListView& list() { return *ListView1; }
    ProgressBar& progressBar() { return *ProgressBar1; }
    QString outputFolderText() const;
    void setOutputFolderText(const QString& text);
    bool runInProgress() const;

    // Lets pending window events run when some time has passed since the last time.
    void yieldNowAndThen();
    filelist::ScanHooks scanHooks(const core::Reporter& report);

  public slots:
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton5_Click();
    void PushButton6_Click();
    void PushButton7_Click();
    void Text1_Change(const QString& text);
    void ListView1_KeyDown(int keyCode);
    void ListView1_DblClick();
    void ListView1_OLEDragDrop(const QStringList& paths);
    void ListView1_MouseDown();
    void ListView1_ItemClick();
    void ListView1_MouseMove(QPoint position);
    void ListView1_MouseUp();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void ApplySkin();
    void SetApplicationTitle();
    void MaybeOpenHomePage();
    void applyPointer();
    void setListPointer(int value);
    void CheckExcel();
    void removeSelectedEntry();

    Form1Services m_services;
    QString m_applicationTitle;
    int m_mousePointer = DefaultPointer;
    std::optional<QCursor> m_mouseIcon;
    std::unique_ptr<convert::ConversionRun> m_run;
    std::unique_ptr<FormRunWindow> m_runWindow;
    core::ThrottledYield m_yield;
    std::unique_ptr<filelist::ListReordering> m_reordering;
    QString m_lastFolder;
    QString m_lastFolderDot;

    QPushButton* PushButton1 = nullptr;
    QPushButton* PushButton2 = nullptr;
    QPushButton* PushButton3 = nullptr;
    QPushButton* PushButton4 = nullptr;
    QPushButton* PushButton5 = nullptr;
    QPushButton* PushButton6 = nullptr;
    QPushButton* PushButton7 = nullptr;
    filelist::FileListView* ListView1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLineEdit* Text1 = nullptr;
    ProgressBar* ProgressBar1 = nullptr;
};

} // namespace app
