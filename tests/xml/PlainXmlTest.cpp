// The quick reader must hand a handler exactly what expat hands it, and must leave to expat every part
// that expat refuses.
#include "xml/PlainXml.h"
#include "package/ZipPackage.h"
#include "workbook/FileFormat.h"
#include "workbook/Workbook.h"
#include "xml/XmlReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace xml {
namespace {

using package::ZipPackage;
using workbook::Error;

// Every event as text; character data merged, since the two readers cut it differently.
class Recorder : public XmlHandler {
  public:
    // Records structural events in the order they arrive, with text already flushed before each
    // one.
    std::vector<std::string> events;

    // The offset, length and raw text of each tag are recorded, so both readers must report the
    // same byte span for every tag.
    void startElement(const XmlName& name, const XmlAttributes& attributes, XmlSpan tag) override {
        flushText();
        std::string event = "start " + describe(name) + " @" + std::to_string(tag.offset) + "+" +
                            std::to_string(tag.length) + " " + std::string(tag.text, tag.length);
        attributes.forEach([&](const XmlName& attribute, std::string_view value) {
            event += " [" + describe(attribute) + "=" + std::string(value) + "]";
        });
        events.push_back(event);
    }
    void endElement(const XmlName& name, XmlSpan tag) override {
        flushText();
        events.push_back("end " + describe(name) + " @" + std::to_string(tag.offset) + "+" +
                         std::to_string(tag.length) + " " + std::string(tag.text, tag.length));
    }
    // Character data is only gathered here and flushed before the next structural event, so how
    // each reader splits text into calls makes no difference.
    void characters(std::string_view text) override { m_text += text; }
    void namespaceDeclaration(std::string_view prefix, std::string_view uri) override {
        flushText();
        events.push_back("xmlns " + std::string(prefix) + "=" + std::string(uri));
    }
    // Public so that callers can flush text that remains after the last end tag.
    void flushText() {
        if (!m_text.empty())
            events.push_back("text " + m_text);
        m_text.clear();
    }

  private:
    static std::string describe(const XmlName& name) {
        return "{" + std::string(name.uri) + "}" + std::string(name.local) + "/" + std::string(name.prefix);
    }
    std::string m_text;
};

// Returns nullopt when parseXml throws Error or reports utf8 as false, so only parts that expat
// reads as UTF-8 are compared.
std::optional<std::vector<std::string>> expatEvents(std::string_view bytes) {
    Recorder recorder;
    try {
        if (!parseXml(bytes, "part", recorder).utf8)
            return std::nullopt;
    } catch (const Error&) {
        return std::nullopt;
    }
    recorder.flushText();
    return recorder.events;
}

// Feeds the bytes in pieceSize chunks, with a shorter last chunk; empty input is never fed and
// only reaches finish. pieceSize must be nonzero, or the loop never advances. A false finish means
// the part is left to expat, and that becomes nullopt.
std::optional<std::vector<std::string>> plainEvents(std::string_view bytes, std::size_t pieceSize) {
    Recorder recorder;
    PlainXmlStream stream(recorder);
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize)
        stream.feed(bytes.substr(at, pieceSize));
    if (!stream.finish())
        return std::nullopt;
    recorder.flushText();
    return recorder.events;
}

// What the quick reader reads, expat reads too, with the same events, however the part is cut.
void expectSafe(std::string_view bytes, const std::string& label) {
    // Piece sizes 1, 7 and size + 1 (one single feed). Expat is consulted only when the quick
    // reader accepts the part.
    for (std::size_t pieceSize : {std::size_t(1), std::size_t(7), bytes.size() + 1}) {
        const auto plain = plainEvents(bytes, pieceSize);
        if (!plain)
            continue;
        const auto expat = expatEvents(bytes);
        ASSERT_TRUE(expat) << label
                           << ": read by the quick reader but refused by expat: " << std::string(bytes);
        ASSERT_EQ(*plain, *expat) << label << " (pieces of " << pieceSize << ")";
    }
}

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

TEST(PlainXmlTest, ReadsEveryPartOfTheReferenceWorkbooksAsExpatDoes) {
    const std::filesystem::path folder = std::filesystem::path(VELTARO_SHARED_DIR) / "excel-reference";
    std::size_t parts = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        if (file.path().extension() != ".xlsx" && file.path().extension() != ".xlsm")
            continue;
        const ZipPackage package(workbook::readWholeFile(file.path().string()));
        for (std::size_t i = 0; i < package.entryCount(); ++i) {
            const std::string& name = package.partName(i);
            // Only .xml and .rels parts are XML; other package entries are skipped.
            if (!name.ends_with(".xml") && !name.ends_with(".rels"))
                continue;
            const std::string bytes = package.read(i);
            const std::string label = file.path().filename().string() + ":" + name;
            const auto expat = expatEvents(bytes);
            ASSERT_TRUE(expat) << label;
            // Every reference part must be accepted by the quick reader, whether it is cut into
            // pieces of 5, of 4096 or fed whole.
            for (std::size_t pieceSize : {std::size_t(5), std::size_t(4096), bytes.size() + 1}) {
                const auto plain = plainEvents(bytes, pieceSize);
                ASSERT_TRUE(plain) << label << ": left to expat";
                ASSERT_EQ(*plain, *expat) << label;
            }
            ++parts;
        }
    }
    // Guards against a reference folder that is missing or nearly empty.
    EXPECT_GT(parts, 1000u);
}

TEST(PlainXmlTest, ReadsPlainMarkupAsExpatDoes) {
    const std::string cases[] = {
        "<a/>",
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n<a b='1' c = \"2\"/>\n",
        "<?xml version='1.0'?><x:a xmlns:x=\"" + kMain + "\" xmlns=\"urn:d\"><b x:c=\"1\" d=\"2\"/></x:a>",
        "<a xmlns=\"urn:1\"><b xmlns=\"urn:2\"><c/></b><d/></a>",
        "<a>Tom &amp; Jerry &lt;Ltd&gt; &quot;q&quot; &apos;s&apos; &#65;&#x42;&#x1F600; ]] > "
        "\xC3\xBC\xE2\x82\xAC</a>",
        "<a t=\"x&#10;y\tz\nw &amp;\" xml:space=\"preserve\">  \n\t </a >",
        "<a><b>1</b><b>2</b>\xF0\x9F\x98\x80</a>",
        "<?xml version=\"1.0\"?>\r\n<a t=\"1\r\n2\r3\">x\r\ny\rz\r</a>\r\n",
    };
    for (const std::string& bytes : cases) {
        // Pieces of 3 bytes split tags, entity references and multibyte characters across feeds.
        const auto plain = plainEvents(bytes, 3);
        const auto expat = expatEvents(bytes);
        ASSERT_TRUE(plain) << bytes;
        ASSERT_TRUE(expat) << bytes;
        EXPECT_EQ(*plain, *expat) << bytes;
    }
}

// Each case is checked only for being refused by the quick reader; whether expat accepts it is not
// checked.
TEST(PlainXmlTest, LeavesEverythingElseToExpat) {
    const std::string cases[] = {
        "<a><!-- comment --></a>",
        "<a><![CDATA[x]]></a>",
        "<!DOCTYPE a><a/>",
        "<a><?pi x?></a>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
        "<?xml version=\"1.1\"?><a/>",
        " <?xml version=\"1.0\"?><a/>",
        "<\xC3\xA4/>",
        "<x:a/>",
        "<a b=\"1\" b=\"2\"/>",
        "<a xmlns:p=\"urn:1\" xmlns:q=\"urn:1\" p:b=\"1\" q:b=\"2\"/>",
        "<a xmlns:p=\"\"/>",
        "<a xmlns:p=\"urn: x\"/>",
        "<a xmlns:xml=\"urn:1\"/>",
        "<a b=\"1\"c=\"2\"/>",
        "<a></b>",
        "<a>]]></a>",
        "<a>\xC3</a>",
        "<a>\xED\xA0\x80</a>",
        "<a>\xEF\xBF\xBE</a>",
        "<a>&#0;</a>",
        "<a>&#xD800;</a>",
        "<a>&nbsp;</a>",
        "<a>&amp</a>",
        "<a>\x01</a>",
        "<a b=\"<\"/>",
        "<a/>x",
        "<a/><b/>",
        "<a>",
        "",
        "\xFE\xFF",
    };
    for (const std::string& bytes : cases)
        EXPECT_FALSE(plainEvents(bytes, bytes.size() + 1)) << bytes;
}

// Random damage to a part that uses every construct the quick reader knows: whatever it still reads,
// expat reads alike.
TEST(PlainXmlTest, DamagedPartsAreReadAsExpatReadsThemOrLeftToIt) {
    const std::string original =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"" +
        kMain +
        "\" xmlns:r=\"urn:r\"><sheetData><row r=\"1\"><c r=\"A1\" s=\"2\" t=\"s\"><v>0</v></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> a&amp;b &#x20AC;\xC3\xBC </t></is></c>"
        "</row></sheetData><hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\" display='x&quot;y'/></hyperlinks>"
        "</worksheet>\n";
    // Markup characters, whitespace, UTF-8 lead and continuation bytes, and 0xFF, which UTF-8
    // never uses. NUL is appended on its own because a std::string built from a literal stops at
    // the first NUL.
    const std::string alphabet = std::string("<>&;\"'/=: \r\t\n!?x#]-_1\xC3\x80\xBF\xFF") + '\0';
    // A fixed seed makes every round reproducible.
    std::mt19937 random(15);
    int readByTheQuickReader = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string bytes = original;
        // Each round makes one to three changes to a fresh copy of original.
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int change = 0; change < changes && !bytes.empty(); ++change) {
            const std::size_t at = random() % bytes.size();
            // Each change either replaces a byte, erases 1 to 4 bytes, inserts one alphabet byte,
            // or inserts up to 12 bytes copied from elsewhere in the part.
            switch (random() % 4) {
            case 0:
                bytes[at] = alphabet[random() % alphabet.size()];
                break;
            case 1:
                bytes.erase(at, 1 + random() % 4);
                break;
            case 2:
                bytes.insert(at, 1, alphabet[random() % alphabet.size()]);
                break;
            default:
                bytes.insert(at, bytes.substr(random() % bytes.size(), 1 + random() % 12));
                break;
            }
        }
        expectSafe(bytes, "round " + std::to_string(round));
        // The ASSERTs inside expectSafe return only from expectSafe itself, so this check is what
        // stops the test after the first mismatch.
        if (HasFatalFailure())
            return;
        // Counts the rounds the quick reader accepts when it is fed the whole part at once.
        readByTheQuickReader += plainEvents(bytes, bytes.size() + 1).has_value();
    }
    // Damage the reader would not leave to expat must have been met, or the comparison proved nothing.
    EXPECT_GT(readByTheQuickReader, 300); // 389 of the 4,000 rounds with this seed
}

} // namespace
} // namespace xml
