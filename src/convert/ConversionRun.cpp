/*
 * Runs "Start Adding" from the main window. It refuses to start while a run is in progress, checks
 * that the list has entries, that the output folder exists and whether a desktop spreadsheet
 * program is running, then clears stale temporaries and converts each listed entry in order. Each
 * entry is opened in a fresh application instance, gets its links, is saved under its own file
 * name in the output folder, and the instance quits. Every action goes through a numbered step of
 * core::Steps, which reports failures under runLocation.
 */
#include "convert/ConversionRun.h"

#include "convert/Links.h"
#include "convert/Main.h"
#include "core/Failure.h"
#include "core/PathText.h"

namespace convert {

namespace {

const std::string runLocation = core::errorLocation("Form1", "PushButton2_Click");

// These are the pointer values given to setMousePointer: the busy one for each entry and each
// worksheet, and the default one once all entries are done.
constexpr int busyPointer = 11;
constexpr int defaultPointer = 0;

// The object model's wording for a step that finds no instance or workbook to work on.
template <class T> T& present(T* object) {
    // Turns a null instance or workbook into a Failure with the object model's code, instead of
    // dereferencing null.
    if (!object)
        throw core::Failure("Object variable or With block variable not set", 91);
    return *object;
}

} // namespace

void ConversionRun::PushButton2_Click(RunWindow& window) {
    // The window's yields let pending events run during a conversion, including another click on
    // the same button. This guard turns such a nested call into a no-op.
    if (m_runInProgress)
        return;
    core::Steps steps(window.reporter(), runLocation);
    steps.run(102, [&] { m_runInProgress = true; });
    // A test that fails counts as passed: the run goes on as if the list had entries, the folder
    // existed and no spreadsheet program were running.
    if (!steps.test(104, [&] { return window.entryCount() != 0; })) {
        steps.run(164, [&] { window.showMessage("No files added."); });
    } else if (!steps.test(106, [&] { return IsFolder(window.outputFolder()); })) {
        steps.run(162, [&] { window.showMessage("Folder does not exist. Please select another folder."); });
    } else if (steps.test(108, [&] { return !CancelForOpenExcel(window); })) {
        // The count is read once, so the loop bound stays fixed even though yields let the window
        // run while entries are converted.
        int count = 0;
        steps.run(110, [&] {
            count = window.entryCount();
            // Runs before the first save, so temporaries that an interrupted earlier run left
            // behind do not pile up beside the new output.
            RemoveStaleTemporaries(window.outputFolder(), [&] { window.yield(); });
        });
        // Indices start at 1, as entryText expects.
        for (int index = 1; index <= count; ++index)
            convertEntry(window, steps, index);
        steps.run(148, [&] { window.setMousePointer(defaultPointer); });
        steps.run(150, [&] { window.setProgress(0); });
        steps.run(152, [&] { window.setProgressText("Progress Bar"); });
        steps.run(160, [&] { window.showMessage("Done."); });
    }
    // This is cleared outside any step and after every branch, so a refused or failed run still
    // lets the next click start.
    m_runInProgress = false;
}

void ConversionRun::convertEntry(RunWindow& window, core::Steps& steps, int index) {
    // The instance is owned here, so leaving this method destroys it even when an earlier step
    // failed before Quit.
    std::unique_ptr<Application> instance;
    Workbook* workbook = nullptr;
    std::string source, target;

    steps.run(112, [&] { window.setMousePointer(busyPointer); });
    steps.run(114, [&] { window.yield(); });
    // For example, entry 2 of 4 sets the progress to 100.0 * 2 / 4 = 50.
    steps.run(116, [&] { window.setProgress(100.0 * index / window.entryCount()); });
    steps.run(118, [&] { source = window.entryText(index); });
    steps.run(120, [&] { window.setProgressText("Processing: " + core::FileNameOf(source)); });
    steps.run(122, [&] { window.yield(); });
    steps.run(124,
              [&] { instance = OpenWorkbook(m_factory, source, [&window] { window.yieldNowAndThen(); }); });
    steps.run(126, [&] {
        // The workbook just opened is the last one in the instance's collection. In a fresh
        // instance with one workbook, count() is 1, so item(1) is chosen. If the open step failed,
        // present() fails here instead.
        WorkbookCollection& books = present(instance.get()).Workbooks();
        workbook = &books.item(books.count());
    });
    steps.run(128, [&] {
        ProcessWorkbook(present(workbook), {[&] { window.setMousePointer(busyPointer); },
                                            [&] { window.yieldNowAndThen(); }, window.reporter()});
    });
    // The target joins the output folder, the native separator and the source's file name, so the
    // entry keeps its name in the new folder.
    steps.run(130,
              [&] { target = window.outputFolder() + core::nativeSeparator + core::FileNameOf(source); });
    steps.run(132, [&] { target = core::CollapseBackslashes(target); });
    steps.run(134, [&] { target = core::CollapseBackslashes(target); });
    // The earlier result stays in place: the save replaces it in one step, once the new file is
    // complete, so a failed save cannot lose it.
    steps.run(136, [&] { window.yield(); });
    steps.run(138, [&] { present(workbook).SaveAs(target); });
    // After Quit the instance holds no workbooks, so the pointer into its collection is dropped
    // once the instance itself is destroyed.
    steps.run(140, [&] { present(instance.get()).Quit(); });
    steps.run(142, [&] { instance.reset(); });
    steps.run(144, [&] { workbook = nullptr; });
}

// Returns true only when a desktop spreadsheet program is detected and the user answers No. A
// failed detection counts as not running, so the run goes on without asking.
bool ConversionRun::CancelForOpenExcel(RunWindow& window) {
    if (!ExcelIsRunning(m_factory))
        return false;
    return !window.askYesNo("Excel may be open. It is recommended that you close Excel first.\r"
                            "Use Ctrl+Alt+Del > Task Manager > EXCEL.EXE if necessary.\r\n\r\n"
                            "Would you like to proceed anyway?");
}

} // namespace convert
