#pragma once

#include <QString>

namespace app {

class Form1;

// "Add All Excel File(s) In Folder": asks for an extension and a folder, then adds every matching file
// of the folder tree.
void addFolderByDialog(Form1& form, QString& lastFolder);

// "...": picks the output folder.
void pickOutputFolder(Form1& form, QString& lastFolderDot);

} // namespace app
