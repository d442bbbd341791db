// libFuzzer entry for the .xlsb engine: every input goes through open, cell texts, links and save.
#include "ExerciseWorkbook.h"
#include "FuzzFolder.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::exerciseWorkbook(std::string_view(reinterpret_cast<const char*>(data), size),
                              fuzzing::fuzzFolder(), fuzzing::openXlsb);
    return 0;
}
