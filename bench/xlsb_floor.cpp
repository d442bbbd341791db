// The floors for .xlsb workbooks: the least any tool must do to rewrite one. Reads the package into memory with
// the engines' zip reader, inflates every worksheet part and deflates it again with their package writer (the
// same deflate and level, a temporary file flushed and renamed over the target), copying every other entry raw,
// on one thread. No record is parsed: the difference to veltaro-convert is the cost of reading the cells and
// adding the links.
// With BYTES, the padded floor: it reads the same, then deflates exactly BYTES bytes in place of the worksheet
// parts, the inflated size of every part the conversion wrote (worksheets, their relationships, styles). Each
// worksheet part is cut or extended to its share of BYTES with its own bytes again (zeros would deflate at
// almost no cost), which tells the cost of writing more bytes from that of reading the cells.
//
// usage: bench_xlsb_floor INPUT.xlsb OUTPUT.xlsb [BYTES]
#include "package/PackageWriter.h"
#include "package/ZipPackage.h"
#include "workbook/FileFormat.h"
#include "workbook/Prefault.h"
#include "workbook/ProcessTuning.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// A worksheet part as Excel names it; the binary index parts beside them are left alone.
bool isWorksheet(const std::string& name) {
    const std::string folder = "xl/worksheets/";
    return name.rfind(folder, 0) == 0 && name.find('/', folder.size()) == std::string::npos &&
           name.rfind(folder + "sheet", 0) == 0 && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".bin") == 0;
}

// The part's bytes repeated or cut to size.
std::string resized(const std::string& part, std::size_t size) {
    std::string out;
    workbook::reservePrefaulted(out, size);
    while (out.size() < size && !part.empty())
        out.append(part, 0, std::min(part.size(), size - out.size()));
    out.resize(size);
    return out;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_xlsb_floor INPUT.xlsb OUTPUT.xlsb [BYTES]\n");
        return 2;
    }
    workbook::tuneProcessForWorkbooks(); // as veltaro-convert does
    try {
        const package::ZipPackage package(workbook::readWholeFile(argv[1])); // as the engine reads it
        std::vector<std::size_t> sheets;
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < package.entryCount(); ++i) {
            if (isWorksheet(package.partName(i))) {
                sheets.push_back(i);
                total += package.entrySize(i);
            }
        }
        const std::optional<std::uint64_t> bytes =
            argc == 4 ? std::optional<std::uint64_t>(std::stoull(argv[3])) : std::nullopt;
        std::vector<package::PartOutput> parts;
        std::uint64_t given = 0;
        for (std::size_t n = 0; n < sheets.size(); ++n) {
            const std::size_t i = sheets[n];
            std::function<std::string()> text = [&package, i] { return package.read(i); };
            if (bytes) {
                // Each part's share of BYTES, the last one taking what rounding left.
                const std::uint64_t share = n + 1 == sheets.size()
                                                ? *bytes - given
                                                : *bytes * package.entrySize(i) / std::max<std::uint64_t>(total, 1);
                given += share;
                text = [&package, i, share] { return resized(package.read(i), share); };
            }
            parts.emplace_back(package.partName(i), i, std::move(text), package.entryTime(i));
        }
        package::writePackage(package, std::move(parts), argv[2], /*helpers=*/false).wait();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_xlsb_floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
