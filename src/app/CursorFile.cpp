#include "app/CursorFile.h"

#include "core/Failure.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

namespace app {

namespace {

// The hot spot sits in the first directory entry of the file: bytes 4 to 7 of the entry,
// which follows the 6-byte header.
QPoint hotSpotOf(const QByteArray& data) {
    constexpr int header = 6;
    constexpr int entry = 16;
    if (data.size() < header + entry || qFromLittleEndian<quint16>(data.constData() + 2) != 2)
        throw core::Failure("Invalid picture: not a cursor file");
    const char* first = data.constData() + header;
    return {qFromLittleEndian<quint16>(first + 4), qFromLittleEndian<quint16>(first + 6)};
}

} // namespace

QCursor loadCursorFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw core::Failure(file.errorString().toStdString());
    const QByteArray data = file.readAll();
    const QPoint hotSpot = hotSpotOf(data);
    QImage image;
    if (!image.loadFromData(data, "CUR"))
        throw core::Failure("Invalid picture: the cursor image cannot be read");
    return QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y());
}

} // namespace app
