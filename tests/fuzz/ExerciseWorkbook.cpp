#include "ExerciseWorkbook.h"

#include "ooxml/Workbook.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace fuzzing {
namespace {

namespace fs = std::filesystem;

struct CellText {
    std::size_t sheet;
    std::uint32_t row;
    std::uint32_t column;
    std::string text;
    bool operator==(const CellText&) const = default;
};

std::vector<CellText> readAll(ooxml::Workbook& workbook, std::size_t& visited, bool link) {
    std::vector<CellText> texts;
    for (std::size_t i = 0; i < workbook.worksheetCount(); ++i) {
        ooxml::Worksheet& sheet = workbook.worksheet(i);
        sheet.forEachCell([&](const ooxml::Cell& cell) {
            texts.push_back({i, cell.row(), cell.column(), std::string(cell.text())});
            if (link && visited++ % 5 == 0) {
                try {
                    sheet.addHyperlink(cell, cell.text().empty() ? std::string_view("http://example.com/")
                                                                 : cell.text());
                } catch (const ooxml::Error&) {
                }
            }
        });
    }
    return texts;
}

std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

void exerciseWorkbook(std::string_view bytes, const std::string& folder) {
    const std::string input = folder + "/in.xlsx";
    const std::string output = folder + "/out.xlsx";
    std::remove(output.c_str());
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::vector<CellText> before;
    try {
        const auto workbook = ooxml::Workbook::open(input);
        std::size_t visited = 0;
        before = readAll(*workbook, visited, true);
        workbook->saveAs(output);
    } catch (const ooxml::Error&) {
        if (folderNames(folder) != std::vector<std::string>{"in.xlsx"})
            throw BrokenPromise("a refused workbook left files behind");
        return;
    }

    // A saved workbook opens again and shows the same texts.
    try {
        const auto saved = ooxml::Workbook::open(output);
        std::size_t visited = 0;
        if (readAll(*saved, visited, false) != before)
            throw BrokenPromise("the saved workbook shows other texts");
    } catch (const ooxml::Error& error) {
        throw BrokenPromise(std::string("the saved workbook does not open again: ") + error.what());
    }
}

} // namespace fuzzing
