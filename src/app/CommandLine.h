#pragma once

#include <QString>
#include <QStringList>

namespace app {

// What the window program's command line asks for.
struct CommandLine {
    bool help = false;
    bool version = false;
    // Files and folders to put into the list, as given.
    QStringList paths;
    // The first option the program does not know, or empty text.
    QString unknownOption;
};

// Reads the arguments that follow the program name; "--" ends the options.
CommandLine readCommandLine(const QStringList& arguments);

// The text of --help.
QString usageText();

} // namespace app
