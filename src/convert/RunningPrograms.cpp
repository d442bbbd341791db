/*
 * Decides whether a desktop spreadsheet program is running by scanning a folder laid out like the
 * Linux /proc. Each numeric entry's comm name and NUL-separated cmdline are read, lowercased and
 * tested against the rule in isDesktopSpreadsheet. The scan stops at the first match and returns
 * false when the folder cannot be read or nothing matches.
 */
#include "convert/RunningPrograms.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace convert {

namespace {

std::string readSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string rather than a failure.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string lowerCase(std::string text) {
    // The lambda takes unsigned char, so bytes above 127 reach tolower as non-negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The command line's arguments, which the process folder separates with NUL characters.
std::vector<std::string> argumentsOf(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    // For example, "soffice\0--calc\0" (15 bytes) gives "soffice" (end 7), then "--calc" (end 14),
    // then start becomes 15 and the loop ends, so a trailing NUL adds no empty argument.
    while (start < commandLine.size()) {
        // find returns npos for a last argument without a trailing NUL, and min turns that into
        // the string's end.
        const auto end = std::min(commandLine.find('\0', start), commandLine.size());
        arguments.push_back(lowerCase(commandLine.substr(start, end - start)));
        start = end + 1;
    }
    return arguments;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool isSpreadsheetDocument(const std::string& argument) {
    // Arguments arrive lowercased, so "BOOK.XLSX" matches ".xlsx".
    for (const char* extension : {".xls", ".xlsx", ".xlsm", ".xltx", ".xltm", ".xlsb", ".ods", ".csv"})
        if (endsWith(argument, extension))
            return true;
    return false;
}

// The rule: gnumeric by name; Excel under Wine by its executable, in the name or in an argument;
// LibreOffice when it runs Calc (--calc, or a spreadsheet document given to it) and is not a
// headless converter.
bool isDesktopSpreadsheet(const std::string& name, const std::vector<std::string>& arguments) {
    const std::string program = lowerCase(name);
    if (program == "gnumeric" || program == "excel.exe")
        return true;
    const auto has = [&](auto predicate) {
        return std::any_of(arguments.begin(), arguments.end(), predicate);
    };
    if (has([](const std::string& a) { return endsWith(a, "excel.exe"); }))
        return true;
    // rfind from position 0 is a prefix test, so names such as "soffice.bin" also count.
    const bool office = program.rfind("soffice", 0) == 0 || program.rfind("libreoffice", 0) == 0;
    return office && has([](const std::string& a) {
               return a == "--calc" || a == "-calc" || isSpreadsheetDocument(a);
           }) &&
           !has([](const std::string& a) { return a == "--headless" || a == "-headless"; });
}

} // namespace

bool desktopSpreadsheetProgramRunning(const std::string& processFolder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(processFolder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string pid = it->path().filename().string();
        // Non-numeric entries of the folder are not processes and are passed over.
        if (pid.empty() ||
            !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        std::string name = readSmallFile(it->path() / "comm");
        // The comm file ends its name with a newline, which is stripped before comparing.
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        if (isDesktopSpreadsheet(name, argumentsOf(readSmallFile(it->path() / "cmdline"))))
            return true;
    }
    return false;
}

} // namespace convert
