#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace filelist {
class FileListView;
}

namespace samples {

// The key of the recorded sample list.
inline const QString sampleKey = QStringLiteral("tobrazin");

// A simple additive cipher over single-byte codes (Latin-1, 1 to 255), key character by key
// character; characters beyond Latin-1 pass unchanged. Texts longer than 32,767 characters fail.
// Pending window events run now and then, as the loop may be long.
QString EncodeText(const QString& text, const QString& key, const std::function<void()>& yield);
QString DecodeText(const QString& text, const QString& key, const std::function<void()>& yield);

// The samples folder beside the program.
QString samplesFolder(const QString& programFolder);

// The enciphered list of the sample workbooks now in the samples folder, as it is recorded.
QString RecordSampleFiles(const QString& programFolder, const std::function<void()>& yield);

// Appends each recorded sample that still names a file and is not listed yet.
void AddSampleFiles(filelist::FileListView& list, const QString& snapshot,
                    const std::function<void()>& yield);

} // namespace samples
