#pragma once

#include "convert/BatchConverter.h"

#include <optional>
#include <string>

namespace batch {

enum class ReportFormat { Csv, JsonLines };

// The report's format by the file name's extension (.csv, or .jsonl / .ndjson); none for others.
std::optional<ReportFormat> reportFormatOf(const std::string& path);

// Why a report may not be created at path: something is there already. Empty when nothing is.
std::string existingReport(const std::string& path);

// The record of a run: one per input, written as each input's outcome comes in, so that a run that is
// stopped still leaves the records of what it did. CSV follows RFC 4180 (a header, CRLF line ends).
// Several runs may add to one file at the same time: each record goes in whole, never mixed with another.
class Report {
  public:
    // Creates the file, which must not exist; with append, adds to it when it exists (the CSV header only
    // into an empty file). Throws std::runtime_error naming the file and the reason.
    Report(const std::string& path, ReportFormat format, bool append);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    void add(const convert::BatchResult& result);
    // Closes the file; the system's reason when something could not be written, else empty.
    std::string close();

  private:
    // Appends text in one piece under the file's lock; with onlyIntoEmpty, only when the file is empty.
    void write(const std::string& text, bool onlyIntoEmpty = false);

    std::string m_path;
    ReportFormat m_format;
    int m_file = -1;
    int m_error = 0; // the first failure to write
};

} // namespace batch
