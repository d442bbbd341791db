/*
 * Writes a run's per-input report as CSV or JSON Lines into a file that several runs may share.
 * Report opens the file for appending, and exclusively unless append is set; a CSV report writes
 * its header only into an empty file. add formats each BatchResult as one record with the same ten
 * fields in both formats. write appends each record under an exclusive flock and loops until every
 * byte is out. Write failures do not throw: the first errno is kept and close reports it, so close
 * must follow the last add to learn whether the report is whole.
 */
#include "batch/Report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace batch {

namespace {

const char* statusName(convert::BatchStatus status) {
    switch (status) {
    case convert::BatchStatus::Converted:
        return "converted";
    case convert::BatchStatus::Failed:
        return "failed";
    case convert::BatchStatus::Skipped:
        return "skipped";
    case convert::BatchStatus::DryRun:
        return "dry-run";
    }
    // Reached only for a value outside the four listed statuses.
    return "";
}

double milliseconds(double seconds) {
    // Rounds to whole milliseconds while keeping the unit as seconds; for example, 1.23456 becomes
    // 1.235.
    return std::round(seconds * 1000) / 1000;
}

std::string csvField(const std::string& text) {
    // A field is quoted only when it holds a comma, a quote, CR or LF. Inner quotes are doubled,
    // so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string csvRecord(const convert::BatchResult& result) {
    const convert::LinkSummary& summary = result.summary;
    char seconds[32];
    // Fixed at three decimals, so 2 s prints as 2.000; 32 bytes leaves room for any double printed
    // this way.
    std::snprintf(seconds, sizeof seconds, "%.3f", milliseconds(result.seconds));
    return csvField(result.source) + "," + csvField(result.target) + "," + statusName(result.status) + "," +
           result.step + "," + std::to_string(summary.linkedCells) + "," +
           std::to_string(summary.unlinkedCells) + "," + csvField(summary.unlinkedReason) + "," +
           std::to_string(summary.alreadyLinkedCells) + "," + seconds + "," +
           csvField(result.status == convert::BatchStatus::Converted ? "" : result.message()) + "\r\n";
}

QString text(const std::string& bytes) {
    // The std::string bytes are read as UTF-8, since QJsonObject holds QString values.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string jsonRecord(const convert::BatchResult& result) {
    const convert::LinkSummary& summary = result.summary;
    const QJsonObject record{
        {"input", text(result.source)},
        {"output", text(result.target)},
        {"status", statusName(result.status)},
        {"step", text(result.step)},
        {"links_added", static_cast<qint64>(summary.linkedCells)},
        {"cells_without_link", static_cast<qint64>(summary.unlinkedCells)},
        {"why_without_link", text(summary.unlinkedReason)},
        {"existing_links_kept", static_cast<qint64>(summary.alreadyLinkedCells)},
        {"seconds", milliseconds(result.seconds)},
        {"error", text(result.status == convert::BatchStatus::Converted ? "" : result.message())},
    };
    // Compact output has no line breaks inside, so each record is exactly one line of the JSON
    // Lines file.
    return QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

} // namespace

std::optional<ReportFormat> reportFormatOf(const std::string& path) {
    // The extension is compared without case, so REPORT.CSV counts as CSV.
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower.ends_with(".csv"))
        return ReportFormat::Csv;
    if (lower.ends_with(".jsonl") || lower.ends_with(".ndjson"))
        return ReportFormat::JsonLines;
    return std::nullopt;
}

std::string existingReport(const std::string& path) {
    struct stat info {};
    // lstat lets a dangling symbolic link also count as something already there.
    if (::lstat(path.c_str(), &info) != 0)
        return {};
    return "the report " + path + " exists already: give another name, or --report-append=" + path +
           " to add to it";
}

Report::Report(const std::string& path, ReportFormat format, bool append) : m_path(path), m_format(format) {
    // O_APPEND makes each write land at the current end of the file. Without append, O_EXCL
    // refuses any existing path. O_CLOEXEC keeps the descriptor out of child processes. The mode
    // 0666 is narrowed by the umask.
    m_file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (append ? 0 : O_EXCL), 0666);
    if (m_file < 0)
        throw std::runtime_error(errno == EEXIST
                                     ? existingReport(path)
                                     : "cannot write the report " + path + ": " + std::strerror(errno));
    if (m_format == ReportFormat::Csv)
        write("input,output,status,step,links_added,cells_without_link,why_without_link,existing_links_kept,"
              "seconds,error\r\n",
              true);
}

Report::~Report() {
    if (m_file >= 0)
        ::close(m_file);
}

void Report::add(const convert::BatchResult& result) {
    write(m_format == ReportFormat::Csv ? csvRecord(result) : jsonRecord(result));
}

void Report::write(const std::string& text, bool onlyIntoEmpty) {
    // O_APPEND alone keeps a record whole only while one write(2) takes all of it on a local file system;
    // a long record may need more than one, and NFS clients append without that promise but pass flock on
    // to the server. Each record is written at once, so a run that ends early still leaves what it did.
    const auto fail = [this](int error) {
        // Only the first error is kept; close reports that one.
        if (m_error == 0)
            m_error = error;
    };
    // Without the lock the record is not written at all, and the error is kept.
    if (::flock(m_file, LOCK_EX) != 0) {
        fail(errno);
        return;
    }
    struct stat info {};
    // The size is checked while the lock is held, so two runs creating the same report do not both
    // write the header.
    if (onlyIntoEmpty && (::fstat(m_file, &info) != 0 || info.st_size > 0)) {
        ::flock(m_file, LOCK_UN);
        return;
    }
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(m_file, text.data() + done, text.size() - done);
        // A write interrupted by a signal before it wrote anything is retried.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write that takes no bytes sets no errno, so it is recorded as EIO.
            fail(written < 0 ? errno : EIO);
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    ::flock(m_file, LOCK_UN);
}

std::string Report::close() {
    // A failure of close itself is kept unless an earlier write already failed.
    if (::close(m_file) != 0 && m_error == 0)
        m_error = errno;
    // Set to -1 so the destructor does not close the descriptor a second time.
    m_file = -1;
    return m_error == 0 ? std::string() : "cannot write the report " + m_path + ": " + std::strerror(m_error);
}

} // namespace batch
