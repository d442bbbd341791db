/*
 * Shows a batch run on the terminal: a line for each item, the program's messages, a final
 * summary, and a progress line on standard error that is redrawn in place. The started and
 * finished callbacks update the counters under m_mutex. A ticker thread, started only in progress
 * mode and not when quiet, redraws the line every 200 ms until m_stopping is set by summarize or
 * the destructor. Every write holds the mutex and goes through writeLocked, which erases the
 * progress line before printing and redraws it afterwards, so output lines never mix with it.
 */
#include "batch/Console.h"

#include "core/PathText.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace batch {

namespace {

// Under a minute the tenth of a second is kept; above that the value is rounded to whole seconds:
// 125.4 gives "2 min 05 s", and 3725 gives "1 h 02 min".
std::string duration(double seconds) {
    char text[32];
    const long whole = static_cast<long>(seconds + 0.5);
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    else if (whole < 3600)
        std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole % 3600 / 60);
    return text;
}

// Rounds to whole seconds: 75.6 gives "1:16", and 3725 gives "1:02:05".
std::string clock(double seconds) {
    char text[32];
    const long whole = static_cast<long>(seconds + 0.5);
    if (whole < 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole % 3600 / 60, whole % 60);
    return text;
}

// The text cut to at most `columns` characters, never inside a UTF-8 sequence.
std::string fitted(const std::string& text, int columns) {
    int seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) are not counted, so each character counts once and the cut
        // always falls before a lead byte. With columns 2, "aéb" is cut at byte 3 and gives "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (seen++ == columns)
            return text.substr(0, i);
    }
    return text;
}

} // namespace

Console::Console(std::size_t total, Mode mode)
    : m_total(total), m_mode(mode), m_stdoutIsTerminal(::isatty(STDOUT_FILENO) == 1) {
    if (m_mode.progress && !m_mode.quiet)
        m_ticker = std::thread([this] { tick(); });
}

Console::~Console() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_ticker.joinable())
        m_ticker.join();
}

int Console::terminalWidth() {
    if (!::isatty(STDERR_FILENO))
        return 0;
    winsize size{};
    // A terminal that reports no width is taken as 80 columns wide.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void Console::started(std::size_t index, const std::string& source) {
    const std::lock_guard lock(m_mutex);
    m_running.emplace(index, core::FileNameOf(source));
}

void Console::finished(std::size_t index, const convert::BatchResult& result) {
    const std::lock_guard lock(m_mutex);
    // A dry-run result counts as converted, which matches the summary's "would be converted".
    m_running.erase(index);
    ++m_finished;
    switch (result.status) {
    case convert::BatchStatus::Converted:
    case convert::BatchStatus::DryRun:
        ++m_converted;
        break;
    case convert::BatchStatus::Failed:
        ++m_failed;
        break;
    case convert::BatchStatus::Skipped:
        ++m_skipped;
        break;
    }
    m_linked += result.summary.linkedCells;
    m_unlinked += result.summary.unlinkedCells;
}

void Console::print(const convert::BatchResult& result) {
    const std::string line = result.line();
    if (line.empty())
        return;
    const bool success =
        result.status == convert::BatchStatus::Converted || result.status == convert::BatchStatus::DryRun;
    // Quiet mode drops successes and up-to-date lines, but never failures or lines without a
    // status of success.
    if ((success || result.upToDate) && m_mode.quiet)
        return;
    const std::lock_guard lock(m_mutex);
    writeLocked(success ? stdout : stderr, line);
}

void Console::message(const std::string& text) {
    const std::lock_guard lock(m_mutex);
    writeLocked(stderr, "veltaro-convert: " + text);
}

void Console::summarize(bool interrupted) {
    const std::lock_guard lock(m_mutex);
    // Once m_stopping is set, writeLocked no longer redraws, and the ticker ends at its next
    // wake-up. In quiet mode the progress line is erased and nothing more is printed.
    m_stopping = true;
    clearLocked();
    if (m_mode.quiet)
        return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::string text = "veltaro-convert: ";
    if (interrupted)
        text += "interrupted: ";
    if (m_mode.dryRun)
        text += "dry run, nothing written: ";
    text += std::to_string(m_converted) + (m_converted == 1 ? " workbook " : " workbooks ") +
            (m_mode.dryRun ? "would be converted" : "converted") + ", " + std::to_string(m_failed) +
            " failed, " + std::to_string(m_skipped) + " skipped; " + std::to_string(m_linked) +
            (m_linked == 1 ? " cell " : " cells ") + (m_mode.dryRun ? "to link" : "linked") + ", " +
            std::to_string(m_unlinked) + (m_unlinked == 1 ? " cell" : " cells") + " left without a link; " +
            duration(seconds);
    writeLocked(stderr, text);
}

void Console::writeLocked(std::FILE* stream, const std::string& line) {
    // Only a line that goes to the terminal makes room: one sent elsewhere leaves the progress line be.
    const bool shared = stream == stderr || m_stdoutIsTerminal;
    // The line is redrawn only if it was on screen before the write and the run is not stopping.
    const bool redraw = m_drawn && shared;
    if (shared)
        clearLocked();
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    if (redraw && !m_stopping)
        drawLocked();
}

void Console::clearLocked() {
    if (!m_drawn)
        return;
    // A carriage return followed by erase-to-end-of-line removes the progress line without leaving
    // an empty row.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_drawn = false;
}

void Console::drawLocked() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // The rate and the time left appear only once an item has finished. For example, 10 of 40 done
    // in 5 s gives "25%", "2.0 workbooks/s" and 30 / 2 = 15 s shown as "0:15 left". A total of 0
    // shows "100%".
    const double rate = seconds > 0 ? m_finished / seconds : 0;
    std::string text = std::to_string(m_finished) + "/" + std::to_string(m_total) + " done (" +
                       std::to_string(m_total ? 100 * m_finished / m_total : 100) + "%), " +
                       std::to_string(m_linked) + " links";
    if (m_finished > 0) {
        char speed[32];
        std::snprintf(speed, sizeof speed, "%.1f", rate);
        text += std::string(", ") + speed + " workbooks/s, " +
                clock(static_cast<double>(m_total - m_finished) / rate) + " left";
    }
    if (!m_running.empty())
        text += ", now " + m_running.begin()->second;
    const int width = terminalWidth();
    // The line is cut to one column less than the width so the terminal does not wrap it onto a
    // new row.
    std::fputs(("\r" + fitted(text, (width > 1 ? width : 80) - 1) + "\033[K").c_str(), stderr);
    std::fflush(stderr);
    m_drawn = true;
}

void Console::tick() {
    // The lock is released only inside wait_for, so a draw never overlaps a write or a counter
    // update.
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        drawLocked();
        m_wake.wait_for(lock, std::chrono::milliseconds(200));
    }
}

} // namespace batch
