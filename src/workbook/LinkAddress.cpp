/*
 * Splits a hyperlink address at its first '#' into a base and a location, refuses an empty address
 * and a host with non-ASCII letters, and sorts the base into a URL, a drive path or a network
 * path. The views in the result point into the caller's address, which must outlive it. The length
 * limit is checked separately, in UTF-16 units.
 */
#include "workbook/LinkAddress.h"

namespace workbook {
namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only the text's characters are folded to lower case, so prefix must already be lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The host name of "scheme://host/..." or of "www.host/...", if the address has one.
std::optional<std::string_view> hostOf(std::string_view address) {
    std::size_t schemeEnd = 0;
    auto isSchemeCharacter = [](char c) {
        return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    };
    while (schemeEnd < address.size() && isSchemeCharacter(address[schemeEnd]) &&
           (schemeEnd > 0 || isAsciiLetter(address[0])))
        ++schemeEnd;
    if (schemeEnd > 0 && address.substr(schemeEnd).starts_with("://")) {
        std::string_view authority = address.substr(schemeEnd + 3);
        authority = authority.substr(0, authority.find_first_of("/?#\\"));
        if (const auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        return authority.substr(0, authority.find(':'));
    }
    if (startsWithIgnoringCase(address, "www."))
        return address.substr(0, address.find_first_of("/?#\\:"));
    return std::nullopt;
}

// Excel refuses a host with non-ASCII letters, also when they are percent-encoded.
bool hasNonAsciiLetters(std::string_view host) {
    // A raw byte of 0x80 or more is part of a non-ASCII UTF-8 character; '%' with two hex digits
    // whose first is 8 to F encodes such a byte, so "%C3" counts and "%41" does not.
    for (std::size_t i = 0; i < host.size(); ++i) {
        const auto c = static_cast<unsigned char>(host[i]);
        if (c >= 0x80)
            return true;
        if (c == '%' && i + 2 < host.size() && isHex(host[i + 1]) && isHex(host[i + 2]) &&
            !(host[i + 1] >= '0' && host[i + 1] <= '7'))
            return true;
    }
    return false;
}

LinkAddressResult refused(std::string description, std::string reason) {
    return {std::nullopt, std::move(description), std::move(reason)};
}

} // namespace

// The '#' split comes first, so a host is searched for only in the base, and a trailing '#' with
// nothing after it leaves location empty. A refused result has no value; an accepted one has empty
// texts.
LinkAddressResult parseLinkAddress(std::string_view address) {
    if (address.empty())
        return refused("The hyperlink address is empty", "empty address");
    LinkAddress result;
    const auto hash = address.find('#');
    result.base = address.substr(0, hash);
    if (hash != std::string_view::npos && hash + 1 < address.size())
        result.location = address.substr(hash + 1);
    if (const auto host = hostOf(result.base); host && hasNonAsciiLetters(*host))
        return refused("The hyperlink address '" + std::string(address) +
                           "' has a host name with non-ASCII letters, which Excel does not accept",
                       "host name with non-ASCII letters");
    const std::string_view base = result.base;
    // A letter, a colon and a backslash, as in "C:\x", make a drive path; a leading double
    // backslash makes a network path; anything else stays Url.
    if (base.size() >= 3 && isAsciiLetter(base[0]) && base[1] == ':' && base[2] == '\\')
        result.kind = LinkAddress::Kind::DrivePath;
    else if (base.starts_with("\\\\"))
        result.kind = LinkAddress::Kind::NetworkPath;
    return {result, {}, {}};
}

// Excel counts UTF-16 units, never more than the UTF-8 bytes: most texts need no counting.
bool longerThanExcelAllows(std::string_view utf8) {
    if (utf8.size() <= kMaxAddressLength)
        return false;
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80)
            ++units;
        if ((c & 0xF8) == 0xF0)
            ++units; // outside the BMP: a surrogate pair
    }
    return units > kMaxAddressLength;
}

LinkAddressResult refusedAsTooLong() {
    return refused("The hyperlink address is longer than Excel allows (2,079 characters)",
                   "address longer than 2,079 characters");
}

} // namespace workbook
