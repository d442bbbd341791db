#pragma once

namespace workbook {

// Settings of the whole process that the engines' speed depends on. Called first thing in main, before
// any thread starts.
void tuneProcessForWorkbooks();

} // namespace workbook
