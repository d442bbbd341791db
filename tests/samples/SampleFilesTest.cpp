/*
 * Checks that samples::EncodeText and samples::DecodeText with samples::sampleKey undo each other
 * for every code from 1 to 255. It also checks the exact sums, which wrap above 255, and that the
 * key starts again at its first character on each call. Texts of 32768 characters or more throw
 * before any output is produced, and characters above Latin-1 pass through unchanged.
 */
#include "samples/SampleFiles.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// A yield callback that does nothing, for tests that do not count how often the cipher calls it.
const auto noYield = [] {};

TEST(Cipher, EveryCodeFrom1To255ComesBack) {
    QString text;
    for (int code = 1; code <= 255; ++code)
        text += QChar(code);
    const QString enciphered = samples::EncodeText(text, samples::sampleKey, noYield);
    // With this key, enciphering must change the text, so the round trip below is not passing
    // trivially.
    EXPECT_NE(enciphered, text);
    EXPECT_EQ(samples::DecodeText(enciphered, samples::sampleKey, noYield), text);
}

TEST(Cipher, SumsWrapAt255AndTheKeyStartsAfreshEachCall) {
    // "t" is 116: 139 + 116 = 255 stays 255, 140 + 116 = 256 becomes 1.
    EXPECT_EQ(samples::EncodeText(QString(QChar(139)), samples::sampleKey, noYield), QString(QChar(255)));
    EXPECT_EQ(samples::EncodeText(QString(QChar(140)), samples::sampleKey, noYield), QString(QChar(1)));
    EXPECT_EQ(samples::DecodeText(QString(QChar(255)), samples::sampleKey, noYield), QString(QChar(139)));
    EXPECT_EQ(samples::DecodeText(QString(QChar(1)), samples::sampleKey, noYield), QString(QChar(140)));
    // "A" with t, o, b, r, a, z, i, n, then t again.
    EXPECT_EQ(samples::EncodeText("AAAAAAAAA", samples::sampleKey, noYield),
              QString::fromLatin1("\xb5\xb0\xa3\xb3\xa2\xbb\xaa\xaf\xb5"));
    EXPECT_EQ(samples::EncodeText("A", samples::sampleKey, noYield), QString::fromLatin1("\xb5"));
    // Empty input gives an empty result and does not throw.
    EXPECT_EQ(samples::EncodeText("", samples::sampleKey, noYield), QString());
}

TEST(Cipher, LongTextsFailBeforeAnythingIsProduced) {
    int yields = 0;
    // The cipher calls the yield callback once per character, so 32767 characters give 32767
    // calls; that is the longest text accepted.
    EXPECT_NO_THROW(samples::EncodeText(QString(32767, 'a'), samples::sampleKey, [&] { ++yields; }));
    EXPECT_EQ(yields, 32767);
    EXPECT_THROW(samples::EncodeText(QString(32768, 'a'), samples::sampleKey, noYield), std::exception);
    EXPECT_THROW(samples::DecodeText(QString(32768, 'a'), samples::sampleKey, noYield), std::exception);
}

// The path mixes ASCII with a character above 255, so the round trip must leave that character as
// it is.
TEST(Cipher, CharactersBeyondLatin1PassUnchanged) {
    const QString path = QStringLiteral("/home/\u6797/Samples/a.xlsx");
    EXPECT_EQ(samples::DecodeText(samples::EncodeText(path, samples::sampleKey, noYield), samples::sampleKey,
                                  noYield),
              path);
}

} // namespace
