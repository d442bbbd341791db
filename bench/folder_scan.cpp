// The folder scan on a tree: how long filelist::AddFolderTree takes to list every file in it.
//
// usage: bench_folder_scan FOLDER   prints "seconds=S files=N"
#include "filelist/AddFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_folder_scan FOLDER\n");
        return 2;
    }
    std::size_t files = 0;
    std::size_t failures = 0;
    const core::Reporter report = [&](const std::string&, const std::string&, int) { ++failures; };
    QElapsedTimer timer;
    timer.start();
    filelist::AddFolderTree(QString::fromLocal8Bit(argv[1]), QStringLiteral("*.*"),
                            [&](const QString&) { ++files; }, {[] {}, report, report});
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::printf("seconds=%.6f files=%zu failures=%zu\n", seconds, files, failures);
    return failures == 0 ? 0 : 1;
}
