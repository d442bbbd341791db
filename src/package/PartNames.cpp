/*
 * Converts between relationship Targets and part names. resolveTarget turns a Target into a
 * normalised part name, and targetFrom builds a Target the other way. folderOf and
 * relationshipsPartOf derive a part's folder and the name of its .rels part. Part names here carry
 * no leading '/', while a Target may be relative to the source part's folder or absolute with a
 * leading '/'.
 */
#include "package/PartNames.h"

#include "workbook/AsciiText.h"

#include <vector>

namespace package {

using workbook::hexValue;
namespace {

// Decodes %XX only when both following characters are hex digits and any other '%' is kept, so
// "a%20b" gives "a b" and "100%" stays as it is.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool hasScheme(std::string_view target) {
    const auto colon = target.find(':');
    return colon != std::string_view::npos && target.substr(0, colon).find('/') == std::string_view::npos;
}

} // namespace

std::string_view folderOf(std::string_view partName) {
    const auto slash = partName.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : partName.substr(0, slash + 1);
}

// Example: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and a name without a folder gives
// "_rels/<name>.rels".
std::string relationshipsPartOf(std::string_view partName) {
    const std::string_view folder = folderOf(partName);
    return std::string(folder) + "_rels/" + std::string(partName.substr(folder.size())) + ".rels";
}

// Example: from "xl/worksheets/sheet1.xml", the Target "../drawings/d1.xml" becomes
// "xl/worksheets/../drawings/d1.xml", and the '..' pops "worksheets", which leaves
// "xl/drawings/d1.xml".
std::optional<std::string> resolveTarget(std::string_view sourcePart, std::string_view target) {
    if (target.empty() || hasScheme(target) || target.find('\\') != std::string_view::npos)
        return std::nullopt;
    const auto cut = target.find_first_of("?#");
    std::string path = percentDecoded(target.substr(0, cut));
    if (path.empty())
        return std::nullopt; // a fragment or query alone names no part
    if (path.front() != '/')
        path = std::string(folderOf(sourcePart)) + path;

    std::vector<std::string_view> segments;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Empty segments come from a leading '/' or doubled slashes and are dropped, which is also
        // why an absolute Target comes out without its leading '/'.
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            // A '..' that would climb above the package root means the Target points outside the
            // package.
            if (segments.empty())
                return std::nullopt;
            segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    if (segments.empty())
        return std::nullopt;
    std::string resolved;
    for (std::string_view segment : segments) {
        if (!resolved.empty())
            resolved += '/';
        resolved += segment;
    }
    return resolved;
}

// Example: from "xl/workbook.xml" to "xl/worksheets/s.xml" gives "worksheets/s.xml", and to
// "docProps/app.xml" gives "/docProps/app.xml". A part with no folder always gets the bare name.
std::string targetFrom(std::string_view fromPart, std::string_view toPart) {
    const std::string_view folder = folderOf(fromPart);
    if (toPart.starts_with(folder))
        return std::string(toPart.substr(folder.size()));
    return "/" + std::string(toPart);
}

} // namespace package
