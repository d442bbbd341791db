#pragma once

#include <QString>

#include <functional>

namespace app {

inline const QString displayName = QStringLiteral("Veltaro");
inline const QString homePageAddress = QStringLiteral("https://www.veltaro.com/");

// The caption of message boxes that give none: the display name cut before its last space,
// again while longer than 40 characters. A name without a space is kept, cut to 40 characters.
QString applicationTitleFor(const QString& name);

// The draw at start-up: 1 to 100 from r in [0, 1); the home page opens on 7.
int homePageDraw(double r);

// The desktop folder followed by the separator; throws core::Failure when there is none.
QString desktopFolder(const std::function<QString()>& desktopLocation);

} // namespace app
