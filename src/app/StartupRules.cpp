/*
 * Start-up rules that depend only on their inputs: trimming a name to a caption, turning a random
 * fraction into a draw, and finding the desktop folder, which fails with core::Failure when it is
 * empty.
 */
#include "app/StartupRules.h"

#include "core/Failure.h"

#include <QDir>

namespace app {

QString applicationTitleFor(const QString& name) {
    QString title = name;
    // The body runs once before the length is checked, so a name with a space is cut even when it
    // is already short enough: "A B" becomes "A".
    do {
        const qsizetype space = title.lastIndexOf(QLatin1Char(' '));
        if (space < 0)
            return title.left(40);
        title = title.left(space);
    } while (title.size() > 40);
    return title;
}

int homePageDraw(double r) {
    // Truncation maps [0, 1) to 0..99, and adding one gives 1..100: r = 0.065 gives 6 + 1 = 7, and
    // r = 0.999 gives 100.
    return static_cast<int>(r * 100) + 1;
}

QString desktopFolder(const std::function<QString()>& desktopLocation) {
    const QString folder = desktopLocation();
    if (folder.isEmpty())
        throw core::Failure("The desktop folder could not be found.");
    return QDir::toNativeSeparators(folder) + QDir::separator();
}

} // namespace app
