/*
 * Implements the run's window for tests. entries, folder and answerYes answer the run's queries.
 * Each message, question, progress text, progress value and report the run sends is appended in
 * order, so a test can compare them afterwards. onYield lets a test act each time the run yields.
 */
#pragma once

#include "convert/ConversionRun.h"

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace testing_support {

// The window around a run, recording what a user would see.
class RecordingWindow : public convert::RunWindow {
  public:
    using Report = std::tuple<std::string, std::string, int>; // description, location, line

    std::vector<std::string> entries;
    std::string folder;
    bool answerYes = true;

    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::vector<std::string> progressTexts;
    std::vector<double> progressValues;
    std::vector<Report> reports;
    std::vector<std::string> reportedDuring; // the progress text shown when each report came
    int pointer = 0;
    std::function<void()> onYield;

    int entryCount() override { return static_cast<int>(entries.size()); }
    // Entries are counted from 1: index 1 reads entries[0], and 0 or an index past the end makes
    // at() throw.
    std::string entryText(int index) override { return entries.at(static_cast<std::size_t>(index - 1)); }
    std::string outputFolder() override { return folder; }
    void setMousePointer(int value) override { pointer = value; }
    void setProgress(double percent) override { progressValues.push_back(percent); }
    void setProgressText(const std::string& text) override { progressTexts.push_back(text); }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    bool askYesNo(const std::string& question) override {
        questions.push_back(question);
        return answerYes;
    }
    void yield() override {
        if (onYield)
            onYield();
    }
    // Nothing is skipped here, so onYield runs on each call of either method.
    void yieldNowAndThen() override { yield(); }
    const core::Reporter& reporter() override { return m_reporter; }

  private:
    // Each report is paired by index with the last progress text, or with empty text if none was
    // shown yet. The lambda captures this, so a copy of the window would still record into the
    // original.
    core::Reporter m_reporter = [this](const std::string& d, const std::string& l, int n) {
        reports.emplace_back(d, l, n);
        reportedDuring.push_back(progressTexts.empty() ? std::string() : progressTexts.back());
    };
};

} // namespace testing_support
