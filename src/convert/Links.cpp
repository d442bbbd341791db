#include "convert/Links.h"

#include "convert/Email.h"

namespace convert {

namespace {

const std::string addHyperlinksLocation = core::errorLocation("Links", "AddHyperlinks");

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// What the rules look for.
constexpr std::string_view kWebScheme = "http://", kSecureWebScheme = "https://",
                           kMailScheme = "mailto:", kWebHost = "www.", kDrive = ":\\";

bool hasWebScheme(std::string_view text) {
    return contains(text, kWebScheme) || contains(text, kSecureWebScheme);
}

// The colon after "mailto:" keeps such a text out of the e-mail pattern, so the rest is tested alone.
bool isMailAddress(std::string_view text) {
    return IsEmail(text) || (text.starts_with(kMailScheme) && IsEmail(text.substr(kMailScheme.size())));
}

// A text that names its scheme already is the address as it stands.
std::string mailAddress(std::string_view text) {
    return text.starts_with(kMailScheme) ? std::string(text) : std::string(kMailScheme).append(text);
}

// Without a scheme, "www.example.com" would be a file next to the workbook in every reader.
std::string webAddress(std::string_view text) {
    return text.starts_with(kWebHost) ? std::string(kWebScheme).append(text) : std::string(text);
}

} // namespace

void ProcessWorkbook(Workbook& workbook, const CellWalkHooks& hooks) {
    const int sheets = workbook.Worksheets().count();
    for (int index = 1; index <= sheets; ++index) {
        hooks.showBusy();
        workbook.Worksheets().item(index).UsedRangeWhere(Links::MayLink, [&](Range& cell) {
            hooks.yield();
            Links::AddHyperlinks(workbook, cell, hooks.report);
        });
    }
}

namespace Links {

bool MayLink(std::string_view text) {
    return hasWebScheme(text) || isMailAddress(text) || contains(text, kWebHost) || contains(text, kDrive);
}

void AddHyperlinks(Workbook& workbook, Range& cell, const core::Reporter& report) {
    core::Steps steps(report, addHyperlinksLocation);
    auto link = [&](std::string_view address) { workbook.ActiveSheet().Hyperlinks().add(cell, address); };

    if (steps.test(100, [&] { return hasWebScheme(cell.Text()); }))
        steps.run(102, [&] { link(cell.Text()); });
    if (steps.test(104, [&] { return isMailAddress(cell.Text()); }))
        steps.run(106, [&] { link(mailAddress(cell.Text())); });
    if (steps.test(108, [&] { return contains(cell.Text(), kWebHost); }))
        steps.run(110, [&] { link(webAddress(cell.Text())); });
    if (steps.test(112, [&] { return contains(cell.Text(), kDrive); }))
        steps.run(114, [&] { link(cell.Text()); });
}

} // namespace Links

} // namespace convert
