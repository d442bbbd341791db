#pragma once

#include <string_view>

namespace convert {

// True when the whole text is an e-mail address by the program's pattern.
bool IsEmail(std::string_view text);

} // namespace convert
