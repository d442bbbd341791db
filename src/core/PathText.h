#pragma once

#include <string>
#include <string_view>

namespace core {

// The separator of paths on this platform.
inline constexpr char nativeSeparator = '/';

// Folds the doubled separators that joining a folder ending in one to a name leaves behind:
// every pair becomes one, in one pass without rescanning. A leading run becomes "\\" (a network
// path) with the Windows separator, and a single "/" with the POSIX one.
std::string CollapseBackslashes(std::string_view path, char separator = nativeSeparator);

// The text after the last separator: the whole path when it has none, empty when it ends in one.
std::string FileNameOf(std::string_view path, char separator = nativeSeparator);

} // namespace core
