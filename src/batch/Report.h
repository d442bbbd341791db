#pragma once

#include "convert/BatchConverter.h"

#include <cstdio>
#include <optional>
#include <string>

namespace batch {

enum class ReportFormat { Csv, JsonLines };

// The report's format by the file name's extension (.csv, or .jsonl / .ndjson); none for others.
std::optional<ReportFormat> reportFormatOf(const std::string& path);

// The record of a run: one per input, written as each input's outcome comes in, so that a run that is
// stopped still leaves the records of what it did. CSV follows RFC 4180 (a header, CRLF line ends).
class Report {
  public:
    // Throws std::runtime_error naming the file and the system's reason when it cannot be created.
    Report(const std::string& path, ReportFormat format);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    void add(const convert::BatchResult& result);
    // Flushes and closes the file; the system's reason when something could not be written, else empty.
    std::string close();

  private:
    void write(const std::string& text);

    std::string m_path;
    ReportFormat m_format;
    std::FILE* m_file = nullptr;
    int m_error = 0; // the first failure to write
};

} // namespace batch
