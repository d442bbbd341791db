/*
 * Keeps a list of the files in the samples folder as one enciphered string, and later puts those
 * files back into a file list. RecordSampleFiles joins the full paths with '|' and enciphers them
 * with sampleKey. AddSampleFiles deciphers with the same key and splits on '|', so both sides must
 * use the same key and separator. Encoding and decoding share one loop and differ only in the
 * shift applied to each character.
 */
#include "samples/SampleFiles.h"

#include "core/Failure.h"
#include "filelist/AddFolder.h"
#include "filelist/FileListView.h"
#include "filelist/FilePaths.h"

#include <QDir>

namespace samples {

namespace {

constexpr qsizetype longestText = 32767;

template <class Shift>
QString cipher(const QString& text, const QString& key, const std::function<void()>& yield, Shift shift) {
    // The length was a 16-bit count.
    if (text.size() > longestText)
        throw core::Failure("Overflow", 6);
    QString result;
    result.reserve(text.size());
    qsizetype k = 0;
    for (const QChar c : text) {
        if (yield)
            yield();
        const int a = c.unicode();
        // The key position advances for every character, including those above 255 that pass
        // unchanged, so both directions stay aligned; an empty key shifts by zero.
        const int b = key.isEmpty() ? 0 : key[k].unicode();
        k = key.isEmpty() ? 0 : (k + 1) % key.size();
        result += a > 255 ? c : QChar(shift(a, b));
    }
    return result;
}

} // namespace

QString EncodeText(const QString& text, const QString& key, const std::function<void()>& yield) {
    // Wraps within 1 to 255: a=250 and b=10 give 260, which is stored as 5.
    return cipher(text, key, yield, [](int a, int b) { return a + b > 255 ? a + b - 255 : a + b; });
}

QString DecodeText(const QString& text, const QString& key, const std::function<void()>& yield) {
    // Undoes the encoding shift: a=5 and b=10 give -5, which is restored to 250.
    return cipher(text, key, yield, [](int a, int b) { return a - b < 1 ? a - b + 255 : a - b; });
}

QString samplesFolder(const QString& programFolder) {
    return programFolder + QDir::separator() + QStringLiteral("Samples");
}

QString RecordSampleFiles(const QString& programFolder, const std::function<void()>& yield) {
    QStringList paths;
    const QString folder = samplesFolder(programFolder);
    for (const QString& name : filelist::ListFiles(folder, QStringLiteral("*.*")))
        paths << folder + QDir::separator() + name;
    return EncodeText(paths.join(QLatin1Char('|')), sampleKey, yield);
}

void AddSampleFiles(filelist::FileListView& list, const QString& snapshot,
                    const std::function<void()>& yield) {
    const QString recorded = DecodeText(snapshot, sampleKey, yield);
    // Empty text would split into one empty path, so it adds nothing here instead.
    if (recorded.isEmpty())
        return;
    for (const QString& path : recorded.split(QLatin1Char('|')))
        // Checked right before adding, as an interleaved second load may have added it meanwhile.
        if (filelist::fileIsPresent(path) && !filelist::listContains(list, path))
            list.addEntry(path);
}

} // namespace samples
