/*
 * Builds the fixed-size main window from twip coordinates, wires each control's signals to
 * handlers named after it, and runs the startup steps in Form_Load. Most handlers wrap their work
 * in core::Steps tagged with a location, so that a failure reaches the error box made by
 * reporter(). The larger handlers hand their work to addFilesByDialog, the folder buttons and the
 * ConversionRun. Dialogs, settings, shell, random numbers and the spreadsheet engine all come
 * through Form1Services, which tests replace. The window pointer is kept in m_mousePointer and
 * changed through setMousePointer; the list's pointer through setListPointer.
 */
#include "app/Form1.h"

#include "app/AddFilesByDialog.h"
#include "app/CursorFile.h"
#include "app/Dialogs.h"
#include "app/ErrorReport.h"
#include "app/FolderButtons.h"
#include "app/FormRunWindow.h"
#include "app/ProgressBar.h"
#include "app/RandomSource.h"
#include "app/SettingsStore.h"
#include "app/Shell.h"
#include "app/StartupRules.h"
#include "convert/ConversionRun.h"
#include "convert/Main.h"
#include "core/Failure.h"
#include "core/ProjectInfo.h"
#include "filelist/FileListView.h"
#include "filelist/FilePaths.h"
#include "filelist/ListReordering.h"
#include "samples/SampleFiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QImageReader>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

// The icon lives in a resource of this static library, which the linker would otherwise drop.
static void initResources() {
    Q_INIT_RESOURCE(assets);
}

namespace app {

namespace {

// The layout is given in twips: 15 to a pixel.
int px(int twips) {
    // Rounds to the nearest pixel: 405 twips gives (405 + 7) / 15 = 27, 8 twips gives 1 and 7
    // gives 0.
    return (twips + 7) / 15;
}

// Each of the four values is rounded on its own: twipRect(120, 120, 7800, 405) gives (8, 8, 520,
// 27).
QRect twipRect(int left, int top, int width, int height) {
    return {px(left), px(top), px(width), px(height)};
}

QFont arialBold(double points) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

void paintBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Every image of an icon file, so the desktop can pick the size it needs.
QIcon iconWithEverySize(const QString& path) {
    // Reading stops at the first image the reader cannot jump to; if no image was added at all,
    // the call throws with the reader's error.
    QImageReader reader(path);
    QIcon icon;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            break;
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    if (icon.isNull())
        throw core::Failure("The application icon cannot be read: " + reader.errorString().toStdString());
    return icon;
}

const std::string formLoadLocation = core::errorLocation("Form1", "Form_Load");
const std::string helpLocation = core::errorLocation("Form1", "PushButton5_Click");
const std::string clearLocation = core::errorLocation("Form1", "PushButton3_Click");
const std::string samplesLocation = core::errorLocation("Form1", "PushButton6_Click");

const QString noSpreadsheetEngine = QStringLiteral(
    "Error 842001. A normal instance of Excel could not be created.\r\n\r\n"
    "1. Please make sure Excel is installed on this computer.\r\n\r\n"
    "2. Please open Excel normally and make sure a blank spreadsheet opens immediately without any "
    "interrupting "
    "window (such as an Excel file recovery window).\r\n\r\n"
    "3. Please make sure that when you double-click on a XLS or XLSX file that Excel opens normally without "
    "any "
    "interrupting messages.\r\n\r\n"
    "4. All versions of Excel are supported by this software except for the rare Excel Starter and Student "
    "editions.");

} // namespace

// m_run gets the spreadsheet engine before any control exists; m_runWindow and m_reordering are
// made after buildControls because the list they use is created there. The yield runs pending
// events, so other handlers can run while a scan or a sample recording is under way.
Form1::Form1(Form1Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)),
      m_run(std::make_unique<convert::ConversionRun>(m_services.spreadsheets)),
      m_yield([] { QCoreApplication::processEvents(); }) {
    initResources();
    buildControls();
    m_runWindow = std::make_unique<FormRunWindow>(*this);
    m_reordering = std::make_unique<filelist::ListReordering>(*ListView1);
}

Form1::~Form1() = default;

void Form1::buildControls() {
    // 8040 by 6195 twips is 536 by 413 pixels.
    setFixedSize(px(8040), px(6195));
    setFont(arialBold(9));
    paintBackground(this, Qt::white);
    setMouseTracking(true);
    // Mouse tracking plus this event filter on the form, the frame and every button lets
    // eventFilter see moves without a pressed button and set the pointer.
    installEventFilter(this);

    auto button = [this](QPushButton*& control, const char* name, const QString& caption, QWidget* parent,
                         QRect geometry) {
        control = new QPushButton(caption, parent);
        control->setObjectName(QLatin1String(name));
        control->setFont(arialBold(11.25));
        control->setGeometry(geometry);
        control->setMouseTracking(true);
        control->installEventFilter(this);
    };

    button(PushButton5, "PushButton5", QStringLiteral("Help"), this, twipRect(120, 120, 7800, 405));

    ListView1 = new filelist::FileListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(twipRect(120, 630, 7800, 2535));
    ListView1->setToolTip(
        QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line "
                       "to right and out of window to reveal full names."));

    button(PushButton1, "PushButton1", QStringLiteral("Add Excel File(s)"), this,
           twipRect(120, 3255, 3840, 405));
    button(PushButton4, "PushButton4", QStringLiteral("Add All Excel File(s) In Folder"), this,
           twipRect(4080, 3255, 3840, 405));
    button(PushButton3, "PushButton3", QStringLiteral("Clear List"), this, twipRect(120, 3765, 3840, 405));
    button(PushButton6, "PushButton6", QStringLiteral("Load Sample/Example Files"), this,
           twipRect(4080, 3765, 3840, 405));

    Frame1 = new QGroupBox(QStringLiteral("Save Results To This Folder"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twipRect(120, 4215, 7800, 810));
    paintBackground(Frame1, Qt::white);
    Frame1->setMouseTracking(true);
    Frame1->installEventFilter(this);

    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipRect(240, 300, 6630, 345));
    // textChanged also fires for setText, so the text put in by Form_Load or by the folder picker
    // is stored as well.
    connect(Text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);

    button(PushButton7, "PushButton7", QStringLiteral("..."), Frame1, twipRect(6960, 300, 600, 345));
    button(PushButton2, "PushButton2", QStringLiteral("Start Adding"), this, twipRect(120, 5145, 7800, 405));

    ProgressBar1 = new ProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(twipRect(120, 5670, 7800, 405));
    ProgressBar1->setCaption(QStringLiteral("Progress Bar"));

    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(PushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connect(ListView1, &filelist::FileListView::keyDown, this, &Form1::ListView1_KeyDown);
    connect(ListView1, &filelist::FileListView::doubleClick, this, &Form1::ListView1_DblClick);
    connect(ListView1, &filelist::FileListView::mouseDown, this, &Form1::ListView1_MouseDown);
    connect(ListView1, &filelist::FileListView::itemClick, this, &Form1::ListView1_ItemClick);
    connect(ListView1, &filelist::FileListView::mouseMove, this, &Form1::ListView1_MouseMove);
    connect(ListView1, &filelist::FileListView::mouseUp, this, &Form1::ListView1_MouseUp);
    // The drop is taken at once; the scan runs after the file manager has been told.
    connect(ListView1, &filelist::FileListView::filesDropped, this, &Form1::ListView1_OLEDragDrop,
            Qt::QueuedConnection);

    // Keyboard order of the original tab indexes; the progress bar takes no focus.
    setTabOrder(ListView1, PushButton5);
    setTabOrder(PushButton5, PushButton1);
    setTabOrder(PushButton1, PushButton4);
    setTabOrder(PushButton4, PushButton2);
    setTabOrder(PushButton2, PushButton3);
    setTabOrder(PushButton3, PushButton6);
    setTabOrder(PushButton6, Text1);
    setTabOrder(Text1, PushButton7);
}

// Startup order: skin, then title and icon, the optional cursor, the home-page draw, the sample
// snapshot, the list column, the output box, and last the engine check, which may end the program.
void Form1::Form_Load() {
    const core::Reporter report = reporter();
    core::Steps steps(report, formLoadLocation);
    steps.run(100, [&] { ApplySkin(); });
    // The resource icon is read whether or not the theme has one, since it is the argument of
    // fromTheme, so an unreadable resource icon fails this step either way.
    steps.run(104, [&] {
        setWindowTitle(displayName);
        // The desktop's themed icon when Veltaro is installed, so the window matches its menu entry.
        const QIcon icon = QIcon::fromTheme(QLatin1String(core::applicationId),
                                            iconWithEverySize(QStringLiteral(":/icons/veltaro.ico")));
        QApplication::setWindowIcon(icon);
        setWindowIcon(icon);
        SetApplicationTitle();
    });
    // The cursor file is optional: without it m_mouseIcon stays empty, and the custom pointer
    // falls back to the arrow in applyPointer.
    const QString cursorFile = m_services.programFolder + QStringLiteral("/HAND-M.CUR");
    if (steps.test(106, [&] { return filelist::fileIsPresent(cursorFile); }))
        steps.run(108, [&] { m_mouseIcon = loadCursorFile(cursorFile); });
    steps.run(110, [&] { MaybeOpenHomePage(); });
    // The sample snapshot is recorded only while the Snapshot setting is empty, and the recording
    // yields to the event loop as it goes.
    if (steps.test(110,
                   [&] { return m_services.settings.readSetting(QStringLiteral("Snapshot"), {}).isEmpty(); }))
        steps.run(110, [&] {
            m_services.settings.writeSetting(
                QStringLiteral("Snapshot"),
                samples::RecordSampleFiles(m_services.programFolder, [this] { yieldNowAndThen(); }));
        });
    steps.run(128, [&] { ListView1->addColumn(QStringLiteral("Excel File(s)")); });
    steps.run(130, [&] { ListView1->setColumnWidthInPixels(px(7000)); });
    steps.run(132, [&] {
        // Without a stored value the output box shows the desktop folder.
        const QString fallback = desktopFolder(m_services.desktopLocation);
        Text1->setText(m_services.settings.readSetting(QStringLiteral("Text1"), fallback));
    });
    // Coming last, the engine check can end the program after its message, once everything else is
    // set up.
    steps.run(134, [&] { CheckExcel(); });
}

void Form1::CheckExcel() {
    if (convert::CheckExcel(m_services.spreadsheets))
        return;
    showMessage(noSpreadsheetEngine);
    m_services.endProgram();
}

void Form1::ApplySkin() {
    // Only a regular, non-hidden file counts. With it, the form and the frame first take the
    // button-face colour and then the file's text becomes the style sheet, so an unreadable file
    // fails the step after the colours have changed.
    const QFileInfo skin(m_services.programFolder + QStringLiteral("/x/o.cjs"));
    if (!skin.isFile() || skin.isHidden())
        return;
    const QColor buttonFace = palette().color(QPalette::Button);
    paintBackground(this, buttonFace);
    paintBackground(Frame1, buttonFace);
    // The skin itself is a style sheet of ours.
    QFile file(skin.filePath());
    if (!file.open(QIODevice::ReadOnly))
        throw core::Failure(file.errorString().toStdString());
    setStyleSheet(QString::fromUtf8(file.readAll()));
}

void Form1::SetApplicationTitle() {
    m_applicationTitle = applicationTitleFor(displayName);
}

void Form1::MaybeOpenHomePage() {
    // The home page opens only when the draw from the random source comes out as 7.
    if (homePageDraw(m_services.random.next()) == 7)
        m_services.shell.openWebAddress(homePageAddress);
}

void Form1::PushButton5_Click() {
    const core::Reporter report = reporter();
    core::Steps steps(report, helpLocation);
    QString first, second;
    steps.run(100, [&] {
        first = QStringLiteral("This software will turn regular cells into blue links that actually go to "
                               "the place shown in the cell.");
    });
    steps.run(102, [&] {
        second = QStringLiteral(
            "For example, if the cell contains http:// or https:// or mailto: or www. or :\\ (as in C:\\) "
            "the software will create the link.");
    });
    // The two sentences are joined by two carriage returns into one message.
    steps.run(104, [&] { showMessage(first + QStringLiteral("\r\r") + second); });
}

void Form1::PushButton1_Click() {
    addFilesByDialog(*this);
}

void Form1::PushButton2_Click() {
    m_run->PushButton2_Click(*m_runWindow);
}

bool Form1::runInProgress() const {
    return m_run->RunInProgress();
}

void Form1::PushButton3_Click() {
    const core::Reporter report = reporter();
    core::Steps steps(report, clearLocation);
    steps.run(100, [&] {
        // While busy, the click leaves the list as it is.
        if (!isBusy())
            ListView1->clearEntries();
    });
}

void Form1::PushButton4_Click() {
    addFolderByDialog(*this, m_lastFolder);
}

void Form1::PushButton6_Click() {
    const core::Reporter report = reporter();
    core::Steps steps(report, samplesLocation);
    const bool added = steps.run(100, [&] {
        const QString snapshot =
            m_services.settings.readSetting(QStringLiteral("Snapshot"), QStringLiteral("False"));
        samples::AddSampleFiles(*ListView1, snapshot, [this] { yieldNowAndThen(); });
    });
    // When this step reports no success, the question about opening the folder is not asked.
    if (!added)
        return;
    const Answer answer = m_services.dialogs.messageBox(
        {QStringLiteral(
             "Would you like this software to open the folder where these sample files are stored (so "
             "that you can view them before working with them)?"),
         m_applicationTitle, Buttons::YesNo, Icon::None, Answer::Yes});
    // Only Yes opens the samples folder, which is given with a trailing separator; Yes is also the
    // default button.
    if (answer == Answer::Yes)
        m_services.shell.showFolder(samples::samplesFolder(m_services.programFolder) + QDir::separator());
}

void Form1::PushButton7_Click() {
    pickOutputFolder(*this, m_lastFolderDot);
}

// Runs queued, after the drop itself has been accepted. Each folder is scanned with "*.*", so
// every file below it is added, with a yield between files; other paths go in as they are. Of the
// two failure hooks only the last one gets the report.
void Form1::ListView1_OLEDragDrop(const QStringList& paths) {
    // A drop has no report of its own; the subfolder collector reports through its own.
    const core::Reporter report = reporter();
    for (const QString& path : paths) {
        // IsFolder takes the path in the file system's own encoding.
        if (convert::IsFolder(QFile::encodeName(path).toStdString()))
            filelist::AddFolderTree(path, QStringLiteral("*.*"),
                                    [this](const QString& p) { ListView1->addEntry(p); },
                                    {[this] { yieldNowAndThen(); }, {}, report});
        else
            ListView1->addEntry(path);
    }
}

void Form1::addStartupPaths(const QStringList& paths) {
    // A drop carries full paths; a command line may give them relative to the current folder.
    QStringList dropped;
    // With /home/u as the current folder, "a.xlsx" becomes "/home/u/a.xlsx"; the list then goes
    // the same way as a drop.
    for (const QString& path : paths)
        dropped << (QDir::isRelativePath(path) ? QFileInfo(path).absoluteFilePath() : path);
    ListView1_OLEDragDrop(dropped);
}

void Form1::ListView1_MouseDown() {
    m_reordering->mouseDown();
}

void Form1::ListView1_ItemClick() {
    // A click on an item shows the drag picture over the list while reordering; mouse up puts the
    // arrow back.
    setListPointer(CustomPointer);
    m_reordering->itemClick();
}

void Form1::ListView1_MouseMove(QPoint position) {
    if (!isBusy())
        setMousePointer(DefaultPointer);
    // Reordering gets the position within the list and the cursor's global height from the
    // services.
    m_reordering->mouseMove(position, m_services.cursorPosition().y());
}

void Form1::ListView1_MouseUp() {
    m_reordering->mouseUp();
    setListPointer(ArrowPointer);
}

// Any value other than the arrow or the custom one removes the viewport's own cursor, so it shows
// its parent's.
void Form1::setListPointer(int value) {
    QWidget* area = ListView1->viewport();
    if (value == ArrowPointer) {
        area->setCursor(Qt::ArrowCursor);
    } else if (value == CustomPointer) {
        // Loaded afresh at every click; without a readable picture the list shows a closed hand.
        const QPixmap picture(m_services.programFolder + QStringLiteral("/drag.ico"));
        area->setCursor(picture.isNull() ? QCursor(Qt::ClosedHandCursor) : QCursor(picture));
    } else {
        area->unsetCursor();
    }
}

void Form1::yieldNowAndThen() {
    // Runs pending events at once; handlers, button clicks included, can run inside the caller
    // before it goes on.
    m_yield();
}

filelist::ScanHooks Form1::scanHooks(const core::Reporter& report) {
    // Both failure hooks get the same report, unlike a drop, which leaves the first one empty.
    return {[this] { yieldNowAndThen(); }, report, report};
}

void Form1::setOutputFolderText(const QString& text) {
    Text1->setText(text);
}

void Form1::ListView1_KeyDown(int keyCode) {
    if (keyCode == filelist::deleteKeyCode)
        removeSelectedEntry();
}

void Form1::ListView1_DblClick() {
    removeSelectedEntry();
}

void Form1::removeSelectedEntry() {
    // Nothing is removed while busy, with an empty list, or when the selected index is 0.
    if (isBusy() || ListView1->entryCount() == 0 || ListView1->selectedIndex() == 0)
        return;
    ListView1->removeEntry(ListView1->selectedIndex());
}

QString Form1::outputFolderText() const {
    return Text1->text();
}

void Form1::Text1_Change(const QString& text) {
    // No report of its own: the box keeps the text when the store cannot take it.
    try {
        m_services.settings.writeSetting(QStringLiteral("Text1"), text);
    } catch (const std::exception&) {
    }
}

void Form1::showMessage(const QString& text) {
    m_services.dialogs.messageBox({text, m_applicationTitle, Buttons::Ok, Icon::None, Answer::Ok});
}

// The reporter shows each failure in the error box; it holds this form, so it must not be kept
// after the form is gone.
core::Reporter Form1::reporter() {
    return [this](const std::string& description, const std::string& location, int line) {
        showErrorReport(m_services.dialogs, QString::fromStdString(description),
                        QString::fromStdString(location), line);
    };
}

void Form1::setMousePointer(int value) {
    // Skipping an unchanged value keeps the many mouse-move calls from setting the cursor again
    // each time.
    if (value == m_mousePointer)
        return;
    m_mousePointer = value;
    applyPointer();
}

void Form1::applyPointer() {
    QCursor cursor(Qt::ArrowCursor);
    // The custom value without a loaded cursor file gives the arrow, as does any value other than
    // busy or custom.
    if (m_mousePointer == BusyPointer)
        cursor = QCursor(Qt::WaitCursor);
    else if (m_mousePointer == CustomPointer && m_mouseIcon)
        cursor = *m_mouseIcon;
    setCursor(cursor);
    // Over the editable box the text pointer shows what a click does there; only busy replaces it.
    Text1->setCursor(m_mousePointer == BusyPointer ? cursor : QCursor(Qt::IBeamCursor));
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    // Only mouse moves while not busy are looked at, and every event still goes to the base
    // filter, so nothing is consumed here.
    if (event->type() != QEvent::MouseMove || isBusy())
        return QWidget::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    const auto* move = static_cast<QMouseEvent*>(event);
    // Over any button the custom pointer shows.
    if (qobject_cast<QPushButton*>(widget)) {
        setMousePointer(CustomPointer);
    } else if ((widget == this || widget == Frame1) && !widget->childAt(move->position().toPoint())) {
        // Only the background itself: moves that other controls pass up do not count.
        setMousePointer(DefaultPointer);
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::closeEvent(QCloseEvent* event) {
    // Settings are flushed before endProgram, so the last stored values reach the store before the
    // program ends.
    event->accept();
    m_services.settings.flush();
    m_services.endProgram();
}

} // namespace app
