#pragma once

#include "core/Steps.h"

#include <QCursor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace filelist {
class FileListView;
}

namespace app {

class Dialogs;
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
    QString programFolder;
    std::function<QString()> desktopLocation;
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

    int mousePointer() const { return m_mousePointer; }
    void setMousePointer(int value);
    bool isBusy() const { return m_mousePointer == BusyPointer; }
    const QString& applicationTitle() const { return m_applicationTitle; }

    // A plain message: OK only, no icon, the application title.
    void showMessage(const QString& text);
    core::Reporter reporter();

public slots:
    void PushButton5_Click();
    void Text1_Change(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void ApplySkin();
    void SetApplicationTitle();
    void MaybeOpenHomePage();
    void applyPointer();

    Form1Services m_services;
    QString m_applicationTitle;
    int m_mousePointer = DefaultPointer;
    std::optional<QCursor> m_mouseIcon;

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
