#include "xlsb/SharedStrings.h"

#include "package/ZipPackage.h"
#include "xlsb/RecordTypes.h"
#include "xlsb/Records.h"

namespace xlsb {

SharedStrings::SharedStrings(const package::ZipPackage& package, std::size_t entry, const std::string& partName) {
    m_texts.reserve(static_cast<std::size_t>(package.plausibleSize(entry) / 2));
    std::string pending; // a record that the last piece cut, and the pieces after it
    std::size_t pendingStart = 0;
    BlockDepth depth;
    const auto consume = [&](std::string_view bytes) {
        RecordReader reader(bytes, partName, 0, pendingStart);
        Record record;
        while (reader.nextWhole(record)) {
            if (!depth.outside(reader, record) || record.type != rt::SstItem)
                continue;
            Fields fields(reader, record);
            fields.skip(1); // whether runs and phonetic text follow the text
            fields.wideString(m_texts);
            m_ends.push_back(m_texts.size());
        }
        return reader.position();
    };
    package.readPieces(entry, [&](std::string_view piece) {
        if (pending.empty()) {
            const std::size_t used = consume(piece);
            pending.assign(piece.substr(used));
            pendingStart += used;
        } else {
            pending.append(piece);
            const std::size_t used = consume(pending);
            pending.erase(0, used);
            pendingStart += used;
        }
        return true;
    });
    RecordReader rest(pending, partName, 0, pendingStart);
    Record record;
    rest.next(record); // throws for a record that the part's end cut off
    depth.finish(rest);
}

} // namespace xlsb
