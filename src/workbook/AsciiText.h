#pragma once

#include <algorithm>
#include <string_view>

namespace workbook {

// Names in containers and encoding labels in XML compare without regard to ASCII case only: other letters
// must match exactly.
inline bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace workbook
