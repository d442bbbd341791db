/*
 * Indexes the styles part in one pass over its top-level records. Number format definitions go to
 * m_numberFormats. Each of the four counted blocks records where its count lies, which child
 * records it holds and where new children go. A BlockKind table with member pointers lets one loop
 * serve all four blocks, with one block open at a time. Each block's count is checked at its end,
 * and afterwards each cell format's 16-bit field at offset 2 is handed to addCellFormat in index
 * order.
 */
#include "xlsb/Styles.h"

#include "workbook/LittleEndian.h"
#include "workbook/Workbook.h"
#include "xlsb/RecordTypes.h"

#include <array>

namespace xlsb {
namespace {

// One counted block: its begin, end and child record types, its name for messages, and the Styles
// member it fills.
struct BlockKind {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t child;
    const char* name;
    StyleBlock Styles::*block;
};

} // namespace

Styles::Styles(std::string part, std::string partName)
    : m_part(std::move(part)), m_partName(std::move(partName)) {
    static constexpr std::array<BlockKind, 4> kinds = {{
        {rt::BeginFonts, rt::EndFonts, rt::Font, "fonts", &Styles::m_fonts},
        {rt::BeginCellStyleXfs, rt::EndCellStyleXfs, rt::Xf, "cell style formats", &Styles::m_styleFormats},
        {rt::BeginCellXfs, rt::EndCellXfs, rt::Xf, "cell formats", &Styles::m_cellFormats},
        {rt::BeginStyles, rt::EndStyles, rt::Style, "styles", &Styles::m_styles},
    }};
    TopLevelReader reader(m_part, m_partName);
    const BlockKind* open = nullptr;
    Record record;
    while (reader.next(record)) {
        Fields fields(reader.records(), record);
        if (record.type == rt::Fmt) {
            const std::uint16_t id = fields.u16();
            std::string code;
            fields.wideString(code);
            m_numberFormats.define(id, code);
        } else if (open && record.type == open->child) {
            StyleBlock& block = this->*open->block;
            block.children.push_back(record);
            block.insertAt = record.end();
        } else if (open && record.type == open->end) {
            const StyleBlock& block = this->*open->block;
            // The count stored in the begin record must equal the children seen, or the part is
            // damaged.
            const std::uint32_t counted = workbook::le::u32(m_part, block.countAt);
            if (counted != block.children.size())
                workbook::damaged("in part '" + m_partName + "', the " + open->name + " block counts " +
                                  std::to_string(counted) + " records but holds " +
                                  std::to_string(block.children.size()));
            open = nullptr;
        } else if (!open) {
            for (const BlockKind& kind : kinds) {
                if (record.type != kind.begin)
                    continue;
                StyleBlock& block = this->*kind.block;
                if (block.present)
                    workbook::damaged("in part '" + m_partName + "', there are two " + kind.name + " blocks");
                fields.u32(); // the count
                // countAt is the begin record's body, where its 32-bit count sits; insertAt starts
                // at the begin record's end, so an empty block inserts right after it.
                block = {record.body, {}, record.end(), true};
                open = &kind;
            }
        }
    }
    if (open)
        workbook::damaged("in part '" + m_partName + "', the " + open->name + " block never ends");
    for (const Record& format : m_cellFormats.children) {
        // Throws for a cell format shorter than 16 bytes before its field at offset 2 is read.
        Fields(reader.records(), format).skip(16);
        m_numberFormats.addCellFormat(workbook::le::u16(m_part, format.body + 2));
    }
}

} // namespace xlsb
