/*
 * Path helpers that work on the text alone. Doubled separators are folded in one left-to-right
 * pass, and the file name is the tail after the last separator.
 */
#include "core/PathText.h"

namespace core {

namespace {

std::string collapsePairs(std::string_view text, char separator) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        result += text[i];
        // Only the second of a pair is skipped, so three in a row leave two: "a///b" becomes
        // "a//b".
        if (text[i] == separator && i + 1 < text.size() && text[i + 1] == separator)
            ++i;
    }
    return result;
}

} // namespace

std::string CollapseBackslashes(std::string_view path, char separator) {
    if (path.empty() || path.front() != separator)
        return collapsePairs(path, separator);
    const std::size_t rest = path.find_first_not_of(separator, 1);
    // A leading run of any length becomes two backslashes, or one other separator, so "///x" gives
    // "/x".
    const std::string lead = separator == '\\' ? std::string("\\\\") : std::string(1, separator);
    return lead +
           (rest == std::string_view::npos ? std::string() : collapsePairs(path.substr(rest), separator));
}

std::string FileNameOf(std::string_view path, char separator) {
    const std::size_t last = path.rfind(separator);
    return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

} // namespace core
