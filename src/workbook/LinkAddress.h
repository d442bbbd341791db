#pragma once

#include <optional>
#include <string>
#include <string_view>

// A hyperlink address as every engine reads it before writing it in its own format.
namespace workbook {

inline constexpr std::size_t kMaxAddressLength = 2079; // longer ones make Excel repair the file

struct LinkAddress {
    enum class Kind { Url, DrivePath, NetworkPath };
    Kind kind = Kind::Url;
    std::string_view base;                    // before the first '#'
    std::optional<std::string_view> location; // after it, when something follows
};

struct LinkAddressResult {
    std::optional<LinkAddress> value;
    std::string description; // why the address was refused, for the user
    std::string reason;      // the same, short, for a summary line
};

// Refuses what Excel refuses in any format: an empty address, a host name with non-ASCII letters.
LinkAddressResult parseLinkAddress(std::string_view address);

// Excel's length limit, counted in UTF-16 units of the UTF-8 text.
bool longerThanExcelAllows(std::string_view utf8);
LinkAddressResult refusedAsTooLong();

} // namespace workbook
