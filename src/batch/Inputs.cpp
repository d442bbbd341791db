/*
 * Turns arguments and list files into inputs for a run. readPathList splits a list file, or
 * standard input, on newlines or on NULs. collectInputs keeps every plain argument as it is given
 * and expands every folder through the folder-tree scan. The scan keeps only names accepted by
 * isWorkbookName and turns each folder it cannot read into an input that carries the reason. Other
 * scan problems go to the warn callback, prefixed with the folder argument.
 */
#include "batch/Inputs.h"

#include "convert/Main.h"
#include "filelist/AddFolder.h"
#include "workbook/FileFormat.h"
#include "workbook/Workbook.h"

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <string_view>

namespace batch {

namespace {

constexpr std::array<std::string_view, 6> workbookExtensions = {".xlsx", ".xlsm", ".xltx",
                                                                ".xltm", ".xlsb", ".xls"};

void scanFolder(const std::string& folder, std::vector<Input>& inputs,
                const std::function<void(const std::string&)>& warn) {
    // The same reporter serves two of the scan's hooks. It keeps only the description and puts the
    // folder argument in front of it.
    const core::Reporter report = [&](const std::string& description, const std::string&, int) {
        warn("while scanning " + folder + ": " + description);
    };
    filelist::ScanHooks hooks{{}, report, report, [&](const QString& skipped, const std::string& reason) {
                                  inputs.push_back({QFile::encodeName(skipped).toStdString(), folder,
                                                    "cannot read the folder: " + reason});
                              }};
    filelist::AddFolderTree(
        QFile::decodeName(QByteArray::fromStdString(folder)), QStringLiteral("*.*"),
        [&](const QString& path) {
            // QFile::encodeName turns the Qt path back into local 8-bit bytes, the form that every
            // other input path has.
            std::string file = QFile::encodeName(path).toStdString();
            if (isWorkbookName(file))
                inputs.push_back({std::move(file), folder, {}});
        },
        hooks);
}

} // namespace

std::vector<std::string> readPathList(const std::string& list, bool nulSeparated) {
    std::string bytes;
    try {
        // Either reader's workbook::Error is rethrown as std::runtime_error, with the list, or
        // standard input, named in front of the reason.
        bytes = list == "-" ? workbook::readToEnd(STDIN_FILENO) : *workbook::readWholeFile(list);
    } catch (const workbook::Error& error) {
        throw std::runtime_error("cannot read the list " + (list == "-" ? "on standard input" : list) + ": " +
                                 error.what());
    }
    const char separator = nulSeparated ? '\0' : '\n';
    std::vector<std::string> paths;
    // Empty pieces add nothing: "a\n\nb\n" gives "a" and "b", because the empty piece between the
    // two newlines is skipped and so is the end after the trailing one.
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find(separator, start);
        if (end == std::string::npos)
            end = bytes.size();
        if (end > start)
            paths.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

bool isWorkbookName(const std::string& path) {
    // The window's scan for an extension uses the pattern "*.EXT", which takes exactly these names.
    for (const std::string_view extension : workbookExtensions) {
        if (path.size() < extension.size())
            continue;
        const std::string_view tail = std::string_view(path).substr(path.size() - extension.size());
        // Only the path's characters are lowered, so the extensions must be stored in lower case;
        // then "Book.XLSX" and "book.Xlsx" both match, while "a.xlsx" does not match ".xls".
        if (std::equal(tail.begin(), tail.end(), extension.begin(), extension.end(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return true;
    }
    return false;
}

std::vector<Input> collectInputs(const std::vector<std::string>& arguments,
                                 const std::function<void(const std::string&)>& warn) {
    std::vector<Input> inputs;
    for (const std::string& argument : arguments) {
        // Anything that is not a folder, including a path that does not exist, becomes an input
        // exactly as it was named.
        if (convert::IsFolder(argument))
            scanFolder(argument, inputs, warn);
        else
            inputs.push_back({argument, {}, {}});
    }
    return inputs;
}

} // namespace batch
