// The floor for .xls workbooks: the least any tool must do to rewrite one. Reads the file into memory,
// reads its container and finds its Workbook stream, and writes the file again with the same stream through
// the engine's own container writer (a temporary file flushed and renamed over the target). No record is
// parsed: the difference to veltaro-convert is the cost of reading the cells and adding the links.
// With PAD, that many zero bytes follow the stream, made inside the run: the same rewrite with an output as
// large as another tool's, which tells the cost of writing more bytes from that of reading the cells.
//
// usage: bench_xls_floor INPUT.xls OUTPUT.xls [PAD]
#include "biff/CompoundFileWriter.h"
#include "workbook/AtomicFile.h"
#include "workbook/CompoundFile.h"
#include "workbook/FileFormat.h"
#include "workbook/Prefault.h"
#include "workbook/ProcessTuning.h"
#include "workbook/Workbook.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_xls_floor INPUT.xls OUTPUT.xls [PAD]\n");
        return 2;
    }
    workbook::tuneProcessForWorkbooks(); // as veltaro-convert does
    try {
        const auto bytes = workbook::readWholeFile(argv[1]);
        const workbook::CompoundFile container(*bytes);
        const auto entry = container.rootChild("Workbook");
        if (!entry)
            throw workbook::Error("the file has no Workbook stream");
        // The stream as the engine reads it: in place where its sectors follow one another.
        const auto inPlace = container.streamInPlace(*entry);
        const std::string copy = inPlace ? std::string() : container.readStream(*entry);
        std::string pad;
        if (argc == 4) {
            const auto size = static_cast<std::size_t>(std::stoull(argv[3]));
            workbook::reservePrefaulted(pad, size);
            pad.resize(size);
        }
        workbook::AtomicFile output(argv[2]);
        biff::writeWithStreamReplaced(container, *entry, {inPlace.value_or(copy), pad}, output);
        output.commit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_xls_floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
