#pragma once

#include "convert/Spreadsheet.h"
#include "core/Steps.h"

#include <string>

namespace convert {

// What the run needs from the main window.
class RunWindow {
  public:
    virtual ~RunWindow() = default;
    virtual int entryCount() = 0;
    virtual std::string entryText(int index) = 0; // from 1
    virtual std::string outputFolder() = 0;
    virtual void setMousePointer(int value) = 0;
    virtual void setProgress(double percent) = 0;
    virtual void setProgressText(const std::string& text) = 0;
    // A plain message: OK only, no icon, the application title.
    virtual void showMessage(const std::string& text) = 0;
    // A Yes/No question with Yes as the default button; true for Yes.
    virtual bool askYesNo(const std::string& question) = 0;
    // Lets pending window events run once.
    virtual void yield() = 0;
    // The same, but only when some time has passed since the last yield; cheap enough for every cell.
    virtual void yieldNowAndThen() = 0;
    virtual const core::Reporter& reporter() = 0;
};

// "Start Adding": converts every listed workbook into the output folder.
class ConversionRun {
  public:
    explicit ConversionRun(SpreadsheetFactory& factory) : m_factory(factory) {}

    void PushButton2_Click(RunWindow& window);
    bool RunInProgress() const { return m_runInProgress; }

  private:
    bool CancelForOpenExcel(RunWindow& window);
    void convertEntry(RunWindow& window, core::Steps& steps, int index);

    SpreadsheetFactory& m_factory;
    bool m_runInProgress = false;
};

} // namespace convert
