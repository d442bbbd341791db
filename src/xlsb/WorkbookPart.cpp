/*
 * Lists the workbook part's sheets in the order of their BrtBundleSh records. It takes each one's
 * relationship id and name, and raises DamagedError when a record's fields cannot be read or do
 * not fill it exactly.
 */
#include "xlsb/WorkbookPart.h"

#include "workbook/Workbook.h"
#include "xlsb/RecordTypes.h"
#include "xlsb/Records.h"

namespace xlsb {

std::vector<SheetEntry> readSheetList(std::string_view part, const std::string& partName) {
    std::vector<SheetEntry> sheets;
    TopLevelReader reader(part, partName);
    Record record;
    while (reader.next(record)) {
        // Every other record type is passed over, so the list holds only sheet records.
        if (record.type != rt::BundleSh)
            continue;
        // Excel 2007's beta wrote longer ones, which other readers misread: their fields do not fill them.
        const auto notReleasedLayout = [&] {
            workbook::damaged("in part '" + partName + "', the sheet record at byte " +
                              std::to_string(record.start) +
                              " is not laid out as Excel 2007 and later write it");
        };
        SheetEntry sheet;
        try {
            Fields fields(reader.records(), record);
            fields.skip(8); // visibility, tab id
            fields.nullableWideString(sheet.relationshipId);
            fields.wideString(sheet.name);
            // Bytes left after the name mean a longer record than released Excel writes.
            if (fields.left() != 0)
                notReleasedLayout();
        } catch (const workbook::DamagedError&) {
            // A record too short for its fields gets the same message as one that is too long.
            notReleasedLayout();
        }
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

} // namespace xlsb
