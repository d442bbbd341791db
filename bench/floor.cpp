// The floor: the least any tool must do to rewrite a workbook's worksheets. Reads the package into
// memory, inflates every worksheet part and deflates it again, copies every other entry raw, and writes
// the result with the engine's own package writer (the same deflate and level, a temporary file flushed
// and renamed over the target), on one thread. Nothing is parsed: the difference to veltaro-convert is
// the cost of reading the cells and adding the links.
//
// usage: bench_floor INPUT.xlsx OUTPUT.xlsx
#include "package/PackageWriter.h"
#include "package/ZipPackage.h"
#include "workbook/FileFormat.h"
#include "workbook/ProcessTuning.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

bool isWorksheet(const std::string& name) {
    return name.rfind("xl/worksheets/", 0) == 0 && name.find('/', 14) == std::string::npos &&
           name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_floor INPUT.xlsx OUTPUT.xlsx\n");
        return 2;
    }
    workbook::tuneProcessForWorkbooks(); // as veltaro-convert does
    try {
        const package::ZipPackage package(workbook::readWholeFile(argv[1])); // as the engine reads it
        std::vector<package::PartOutput> parts;
        for (std::size_t i = 0; i < package.entryCount(); ++i) {
            if (isWorksheet(package.partName(i)))
                parts.emplace_back(package.partName(i), i,
                                   std::function<std::string()>([&package, i] { return package.read(i); }),
                                   package.entryTime(i));
        }
        package::writePackage(package, std::move(parts), argv[2], /*helpers=*/false).wait();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
