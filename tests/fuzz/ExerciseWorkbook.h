#pragma once

#include "workbook/Workbook.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// What the fuzzer does with one input, shared with the test that replays saved inputs.
namespace fuzzing {

// The engine broke a promise it makes for any input (as opposed to refusing the input).
class BrokenPromise : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

using Opener = std::unique_ptr<workbook::Workbook> (*)(const std::string& path);
std::unique_ptr<workbook::Workbook> openOoxml(const std::string& path);
std::unique_ptr<workbook::Workbook> openXls(const std::string& path);
std::unique_ptr<workbook::Workbook> openXlsb(const std::string& path);

// Writes bytes as a workbook into folder, opens it with the engine, reads every cell's text, links every
// fifth cell and saves. Refusals (workbook::Error) are expected; throws BrokenPromise when a save leaves
// a temporary file behind or writes a workbook that does not reopen with the same texts. Any other
// exception is a fault of the engine and passes through.
void exerciseWorkbook(std::string_view bytes, const std::string& folder, Opener open);

} // namespace fuzzing
