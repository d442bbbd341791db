#include "xlsb/SharedStrings.h"

#include "xlsb/RecordTypes.h"
#include "xlsb/Records.h"

namespace xlsb {

SharedStrings::SharedStrings(std::string_view part, const std::string& partName) {
    m_texts.reserve(part.size() / 2);
    TopLevelReader reader(part, partName);
    Record record;
    while (reader.next(record)) {
        if (record.type != rt::SstItem)
            continue;
        Fields fields(reader.records(), record);
        fields.skip(1); // whether runs and phonetic text follow the text
        fields.wideString(m_texts);
        m_ends.push_back(m_texts.size());
    }
}

} // namespace xlsb
