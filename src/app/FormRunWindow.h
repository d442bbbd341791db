/*
 * Declares the adapter through which a conversion run reads the list and output folder, drives the
 * pointer and progress bar, and asks the user questions. It holds a reference to the form, so the
 * form must outlive it.
 */
#pragma once

#include "convert/ConversionRun.h"

namespace app {

class Form1;

// The main window as the conversion run sees it.
class FormRunWindow : public convert::RunWindow {
  public:
    explicit FormRunWindow(Form1& form);

    int entryCount() override;
    std::string entryText(int index) override;
    std::string outputFolder() override;
    void setMousePointer(int value) override;
    void setProgress(double percent) override;
    void setProgressText(const std::string& text) override;
    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& question) override;
    void yield() override;
    void yieldNowAndThen() override;
    // Returns the copy stored at construction rather than asking the form again.
    const core::Reporter& reporter() override { return m_reporter; }

  private:
    Form1& m_form;
    core::Reporter m_reporter;
};

} // namespace app
