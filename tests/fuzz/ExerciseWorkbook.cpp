/*
 * Feeds one fuzz input through a workbook engine and checks the promises the engine makes for any
 * input. exerciseWorkbook writes the bytes to "input" in the given folder and opens them with the
 * chosen opener. It then reads every cell's text with readAll, links every fifth cell and saves to
 * "output". A workbook::Error anywhere in that chain is an accepted refusal, but the folder must
 * then hold only the input. A successful save must reopen with the same opener and show exactly
 * the texts read before linking.
 */
#include "ExerciseWorkbook.h"

#include "biff/Workbook.h"
#include "ooxml/Workbook.h"
#include "xlsb/Workbook.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace fuzzing {
namespace {

namespace fs = std::filesystem;

// One cell's sheet index, position and text. The defaulted equality lets two vectors of these
// compare element by element, in order.
struct CellText {
    std::size_t sheet;
    std::uint32_t row;
    std::uint32_t column;
    std::string text;
    bool operator==(const CellText&) const = default;
};

// Walks sheets in index order and each sheet's cells in forEachCell order, recording every text
// before any link is added to that cell. With link set, the counter in visited runs across all
// sheets, so the 1st, 6th, 11th… cell of the whole workbook is linked. visited only increases when
// link is true, because && stops before visited++ otherwise.
std::vector<CellText> readAll(workbook::Workbook& workbook, std::size_t& visited, bool link) {
    std::vector<CellText> texts;
    for (std::size_t i = 0; i < workbook.worksheetCount(); ++i) {
        workbook::Worksheet& sheet = workbook.worksheet(i);
        sheet.forEachCell([&](const workbook::Cell& cell) {
            texts.push_back({i, cell.row(), cell.column(), std::string(cell.text())});
            if (link && visited++ % 5 == 0) {
                try {
                    // An empty text is swapped for a fixed address, so the cell still gets a link
                    // attempt. A refused link (workbook::Error) is dropped so that the walk and
                    // the save still go ahead.
                    sheet.addHyperlink(cell, cell.text().empty() ? std::string_view("http://example.com/")
                                                                 : cell.text());
                } catch (const workbook::Error&) {
                }
            }
        });
    }
    return texts;
}

// Names of the folder's entries in directory_iterator order, which is unspecified. Comparing
// against a one-element list is only order-independent because exactly one entry is allowed.
std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

// These three openers match the Opener signature, so the fuzzers and the replay test can pick an
// engine by passing a function pointer.
std::unique_ptr<workbook::Workbook> openOoxml(const std::string& path) {
    return ooxml::Workbook::open(path);
}

std::unique_ptr<workbook::Workbook> openXls(const std::string& path) {
    return biff::Workbook::open(path);
}

std::unique_ptr<workbook::Workbook> openXlsb(const std::string& path) {
    return xlsb::Workbook::open(path);
}

void exerciseWorkbook(std::string_view bytes, const std::string& folder, Opener open) {
    const std::string input = folder + "/input";
    const std::string output = folder + "/output";
    // Clears the previous input's output so the leftover check and the reopen see only this run's
    // result. A missing file just makes std::remove fail quietly.
    std::remove(output.c_str());
    {
        // The inner scope closes the stream, flushing the bytes, before the engine opens the file.
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::vector<CellText> before;
    try {
        // Open, read, link and save share one try, so an Error from any of these steps counts as a
        // refusal.
        const auto workbook = open(input);
        std::size_t visited = 0;
        before = readAll(*workbook, visited, true);
        workbook->saveAs(output);
    } catch (const workbook::Error&) {
        // After a refusal only "input" may remain. A partly written output or any temporary file
        // breaks the promise.
        if (folderNames(folder) != std::vector<std::string>{"input"})
            throw BrokenPromise("a refused workbook left files behind");
        return;
    }

    // A saved workbook opens again and shows the same texts.
    try {
        // The reopen reads without linking, so visited stays unused. The comparison covers sheet,
        // row, column and text in the same order as before the save.
        const auto saved = open(output);
        std::size_t visited = 0;
        if (readAll(*saved, visited, false) != before)
            throw BrokenPromise("the saved workbook shows other texts");
    } catch (const workbook::Error& error) {
        // Any refusal of the saved file is itself a broken promise; the engine's message is kept
        // for diagnosis.
        throw BrokenPromise(std::string("the saved workbook does not open again: ") + error.what());
    }
}

} // namespace fuzzing
