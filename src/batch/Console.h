#pragma once

#include "convert/BatchConverter.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace batch {

// What a run shows: each input's line (converted ones on standard output, the others on standard error),
// warnings, the summary and, when standard error is a terminal, one progress line that updates in place.
class Console {
  public:
    struct Mode {
        bool quiet = false;    // only failures and warnings
        bool progress = false; // the progress line
        bool dryRun = false;
    };

    Console(std::size_t total, Mode mode);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void started(std::size_t index, const std::string& source);
    void finished(std::size_t index, const convert::BatchResult& result);
    void print(const convert::BatchResult& result);
    // A line of the program's own on standard error.
    void message(const std::string& text);
    void warn(const std::string& text) { message("warning: " + text); }
    // Ends the progress line and prints the summary of the run.
    void summarize(bool interrupted);

    // The terminal's width for the progress line, or 0 when standard error is not a terminal.
    static int terminalWidth();

  private:
    void writeLocked(std::FILE* stream, const std::string& line);
    void drawLocked();
    void clearLocked();
    void tick();

    const std::size_t m_total;
    const Mode m_mode;
    const bool m_stdoutIsTerminal;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::mutex m_mutex;
    std::size_t m_finished = 0;
    std::size_t m_converted = 0, m_failed = 0, m_skipped = 0;
    std::size_t m_linked = 0, m_unlinked = 0;
    std::map<std::size_t, std::string> m_running; // by index: the oldest one is the one shown
    bool m_drawn = false;
    bool m_stopping = false;
    std::condition_variable m_wake;
    std::thread m_ticker;
};

} // namespace batch
