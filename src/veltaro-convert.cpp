// veltaro-convert: adds hyperlinks to link-like cells of workbooks without the window.
#include "convert/BatchConverter.h"
#include "convert/Main.h"
#include "convert/NativeSpreadsheet.h"
#include "core/ProjectInfo.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

int usage(const char* message) {
    if (message)
        std::cerr << "veltaro-convert: " << message << "\n";
    std::cerr << "usage: veltaro-convert [-o OUTPUT_FOLDER] [-j JOBS] WORKBOOK...\n"
                 "Saves each workbook under its own name into OUTPUT_FOLDER (default: the current folder),\n"
                 "with a hyperlink on every cell whose text contains http://, www. or :\\ or is an e-mail\n"
                 "address. JOBS workbooks are converted at a time (default: the number of processors).\n";
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    // Parts of large workbooks are tens of megabytes: blocks that big go back to the system when freed,
    // instead of staying in the heap once glibc has raised its threshold for them.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    std::string outputFolder = ".";
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "-o" || argument == "-j") && i + 1 >= argc)
            return usage("an option lacks its value");
        if (argument == "-o") {
            outputFolder = argv[++i];
        } else if (argument == "-j") {
            const int value = std::atoi(argv[++i]);
            if (value < 1)
                return usage("JOBS must be a positive number");
            jobs = static_cast<unsigned>(value);
        } else if (argument == "-h" || argument == "--help") {
            usage(nullptr);
            return 0;
        } else if (argument == "--version") {
            std::cout << "veltaro-convert " << core::projectVersion << "\n";
            return 0;
        } else if (argument.size() > 1 && argument[0] == '-' && argument != "--") {
            return usage(("unknown option " + argument).c_str());
        } else if (argument != "--") {
            sources.push_back(argument);
        }
    }
    if (sources.empty())
        return usage("no workbook given");
    if (!convert::IsFolder(outputFolder)) {
        std::cerr << "veltaro-convert: the output folder " << outputFolder << " does not exist\n";
        return 2;
    }

    convert::NativeSpreadsheetFactory factory;
    convert::BatchConverter converter(factory, outputFolder);
    bool allConverted = true;
    converter.convertAll(sources, jobs, [&](std::size_t, const convert::BatchResult& result) {
        allConverted = allConverted && result.converted;
        std::cout << result.line << std::endl;
    });
    return allConverted ? EXIT_SUCCESS : EXIT_FAILURE;
}
