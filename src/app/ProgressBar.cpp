#include "app/ProgressBar.h"

#include <cmath>

namespace app {

namespace {
constexpr int steps = 10000;
}

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, steps);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    // A bar that was never given a value shows no text.
    setValue(0);
}

void ProgressBar::setPercent(double percent) {
    m_percent = percent;
    setValue(static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0) * steps / 100)));
}

void ProgressBar::setCaption(const QString& caption) {
    m_caption = caption;
    // The format treats "%" as the start of a placeholder.
    QString format = caption;
    format.replace(QLatin1Char('%'), QLatin1String("%%"));
    setFormat(format);
}

} // namespace app
