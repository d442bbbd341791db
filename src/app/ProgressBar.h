#pragma once

#include <QProgressBar>

namespace app {

// A progress bar that shows a caption of our own and takes fractional percentages.
class ProgressBar : public QProgressBar {
    Q_OBJECT
  public:
    explicit ProgressBar(QWidget* parent = nullptr);

    void setPercent(double percent);
    double percent() const { return m_percent; }
    void setCaption(const QString& caption);
    const QString& caption() const { return m_caption; }

  private:
    double m_percent = 0;
    QString m_caption;
};

} // namespace app
