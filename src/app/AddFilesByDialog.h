#pragma once

namespace app {

class Form1;

// "Add Excel File(s)": the files picked in the open-files dialog become entries.
void addFilesByDialog(Form1& form);

} // namespace app
