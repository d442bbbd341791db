#include "convert/Email.h"

#include <re2/re2.h>

namespace convert {

namespace {

const re2::RE2& emailPattern() {
    // Built once a thread: building it costs far more than matching a cell's text, and threads that
    // shared one would pass the lock of its match cache back and forth. RE2 matches in linear time
    // without recursion, so even a cell of 32,767 characters cannot exhaust the stack, and its "$"
    // matches only at the very end, as in ECMAScript without multi-line matching.
    static thread_local const re2::RE2 pattern(
        R"(^([a-zA-Z0-9_\-])([a-zA-Z0-9_\-\.]*)@(\[((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\.){3}|((([a-zA-Z0-9\-]+)\.)+))([a-zA-Z]{2,}|(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\])$)");
    return pattern;
}

} // namespace

bool IsEmail(std::string_view text) {
    // Without "@" the pattern cannot match; most cells stop here.
    if (text.find('@') == std::string_view::npos)
        return false;
    return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), emailPattern());
}

} // namespace convert
