/*
 * Turns the window program's arguments into a CommandLine and holds the text printed for --help.
 */
#include "app/CommandLine.h"

namespace app {

CommandLine readCommandLine(const QStringList& arguments) {
    CommandLine line;
    bool options = true;
    for (const QString& argument : arguments) {
        // A lone "-" counts as a path, and after "--" every argument does, even "-h" or a second
        // "--". Only the first unknown option is kept: "-x a -y" gives the path a and
        // unknownOption "-x".
        const bool option = options && argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
        if (!option)
            line.paths << argument;
        else if (argument == QLatin1String("--"))
            options = false;
        else if (argument == QLatin1String("-h") || argument == QLatin1String("--help"))
            line.help = true;
        else if (argument == QLatin1String("--version"))
            line.version = true;
        else if (line.unknownOption.isEmpty())
            line.unknownOption = argument;
    }
    return line;
}

QString usageText() {
    return QStringLiteral(
        "usage: veltaro [FILE|FOLDER]...\n"
        "Opens the Veltaro window. Files and folders given are added to its file list as if they had\n"
        "been dropped on it: a folder adds every file below it.\n"
        "\n"
        "  -h, --help  print this help and exit\n"
        "  --version   print the version and exit\n"
        "  --          end the options\n"
        "\n"
        "Qt's own options, such as -platform NAME, are accepted too. veltaro-convert converts workbooks\n"
        "without the window.\n");
}

} // namespace app
