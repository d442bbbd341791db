#include "batch/Report.h"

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
    return "";
}

double milliseconds(double seconds) {
    return std::round(seconds * 1000) / 1000;
}

std::string csvField(const std::string& text) {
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
    std::snprintf(seconds, sizeof seconds, "%.3f", milliseconds(result.seconds));
    return csvField(result.source) + "," + csvField(result.target) + "," + statusName(result.status) + "," +
           result.step + "," + std::to_string(summary.linkedCells) + "," +
           std::to_string(summary.unlinkedCells) + "," + csvField(summary.unlinkedReason) + "," +
           std::to_string(summary.alreadyLinkedCells) + "," + seconds + "," +
           csvField(result.status == convert::BatchStatus::Converted ? "" : result.message()) + "\r\n";
}

QString text(const std::string& bytes) {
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
    return QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

} // namespace

std::optional<ReportFormat> reportFormatOf(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower.ends_with(".csv"))
        return ReportFormat::Csv;
    if (lower.ends_with(".jsonl") || lower.ends_with(".ndjson"))
        return ReportFormat::JsonLines;
    return std::nullopt;
}

Report::Report(const std::string& path, ReportFormat format) : m_path(path), m_format(format) {
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        throw std::runtime_error("cannot write the report " + path + ": " + std::strerror(errno));
    if (m_format == ReportFormat::Csv)
        write("input,output,status,step,links_added,cells_without_link,why_without_link,existing_links_kept,"
              "seconds,error\r\n");
}

Report::~Report() {
    if (m_file)
        std::fclose(m_file);
}

void Report::add(const convert::BatchResult& result) {
    write(m_format == ReportFormat::Csv ? csvRecord(result) : jsonRecord(result));
}

void Report::write(const std::string& text) {
    // Each record reaches the file at once: a run that ends early still leaves what it did.
    const bool written = std::fwrite(text.data(), 1, text.size(), m_file) == text.size();
    if ((!written || std::fflush(m_file) != 0) && m_error == 0)
        m_error = errno;
}

std::string Report::close() {
    if (std::fclose(m_file) != 0 && m_error == 0)
        m_error = errno;
    m_file = nullptr;
    return m_error == 0 ? std::string() : "cannot write the report " + m_path + ": " + std::strerror(m_error);
}

} // namespace batch
