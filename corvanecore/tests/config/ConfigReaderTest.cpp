// Configuration files read back: validation, the checksum line as the reader
// sees it, packets decoded from references and hexadecimal texts, and the
// description and comment read by lines.
#include "ConfigTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaNetworkConfigHelper.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using H = VexaNetworkConfigHelper;

namespace {

// A file saved from the small model, its bytes, and edited copies of it.
class SavedFile : public ::testing::Test
{
protected:
    // Runs once for the suite. A failed ASSERT returns early and leaves sSaved null, so every step
    // before the last has to succeed for Saved() to have bytes to copy.
    static void SetUpTestSuite()
    {
        VexaCatalogFixture cache;
        ASSERT_TRUE(cache.LoadModel(QStringLiteral("small")));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("small.wfg"));
        ASSERT_TRUE(H::SaveNetworkConfig(&cache, path, QStringLiteral("a comment")));
        // The temporary directory is removed when this function returns, so the bytes are kept in
        // memory and each test writes its own file from them.
        sSaved = new QByteArray(ReadAll(path));
    }
    static void TearDownTestSuite()
    {
        delete sSaved;
        sSaved = nullptr;
    }
    // Calls without a name reuse f.wfg and overwrite it, so the returned path stays the same
    // within a test. Tests that need two files side by side, or a path to tell apart in the log,
    // pass a name.
    QString Write(const QByteArray& bytes, const QString& name = QStringLiteral("f.wfg"))
    {
        const QString path = mDir.filePath(name);
        EXPECT_TRUE(WriteAll(path, bytes));
        return path;
    }
    // Returns a copy, so a test can edit its bytes in place without changing what later tests
    // start from.
    static QByteArray Saved() { return *sSaved; }
    // The sum covers exactly the bytes placed before the checksum line. The saved text ends with a
    // line end, so the checksum line begins a line of its own. Editing the body before this call
    // gives a matching sum, editing the result gives a stale one.
    static QByteArray Summed(const QByteArray& body)
    {
        return body + "<!-- MD5[" + QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex() + "] -->";
    }

    static QByteArray* sSaved;
    QTemporaryDir mDir;
};

QByteArray* SavedFile::sSaved = nullptr;

// A property element holding text, in a document of its own.
struct PropertyNode
{
    // The id 4 set here is the number that the refusal messages carry in brackets. The node refers
    // to the element inside doc, so the two are kept together.
    explicit PropertyNode(const QString& text)
    {
        QDomElement e = doc.createElement(QStringLiteral("property"));
        e.setAttribute(QStringLiteral("id"), 4);
        e.appendChild(doc.createTextNode(text));
        doc.appendChild(e);
        node = e;
    }
    QDomDocument doc;
    QDomNode node;
};

// Takes ownership of the packet and frees it with delete[]. A null packet becomes an empty array,
// so a refused decode shows up as a failed comparison and not as a crash. The packet must hold at
// least the given number of bytes.
QByteArray Decoded(quint8* pkt, int bytes)
{
    std::unique_ptr<quint8[]> owned(pkt);
    return pkt ? QByteArray(reinterpret_cast<const char*>(pkt), bytes) : QByteArray();
}

// A whole packet of n bytes as hexadecimal text: size byte n / 4, type 3.
QString PacketHex(int n)
{
    // n has to be a multiple of 4 and at most 1020, because the size byte counts words of 4 bytes
    // and 1020 / 4 = 255 is the most it holds. For n = 16 the text has 32 digits and begins with
    // 04.
    QByteArray pkt(n, '\x11');
    pkt[0] = char(n / 4);
    pkt[13] = 3;
    return QString::fromLatin1(pkt.toHex());
}

} // namespace

// ---------------------------------------------------------------------------
// Validation and the checksum line

TEST_F(SavedFile, AFileWithoutChecksumValidatesAndIsLeftAlone)
{
    const QString path = Write(Saved());
    QStringList errs;
    std::unique_ptr<QDomDocument> doc(H::DomFromFile(path, &errs));
    EXPECT_TRUE(doc);
    EXPECT_TRUE(errs.isEmpty());
    EXPECT_EQ(ReadAll(path), Saved());
}

TEST_F(SavedFile, ChecksumLinesAsTheReaderSeesThem)
{
    // Matching: kept, and the document is still validated.
    QString path = Write(Summed(Saved()));
    std::unique_ptr<QDomDocument> doc(H::DomFromFile(path, nullptr));
    EXPECT_TRUE(doc);
    EXPECT_EQ(ReadAll(path), Summed(Saved()));

    // The edit is made before summing, so the checksum matches and only the content is wrong. The
    // ValidHash assertion below pins that down: the refusal comes from validation, not from the
    // sum.
    QByteArray invalid = Saved();
    invalid.replace("<vexa_id>1</vexa_id>", "<vexa_id>one</vexa_id>");
    path = Write(Summed(invalid));
    ASSERT_TRUE(H::ValidHash(path));
    EXPECT_EQ(H::DomFromFile(path, nullptr), nullptr);
    EXPECT_EQ(ReadAll(path), Summed(invalid));  // a failed read changes nothing

    // Stale on a valid file: the file is replaced by itself without it.
    QByteArray stale = Summed(Saved());
    // Edited after summing, so the line no longer matches, while a different comment text keeps
    // the document valid.
    stale.replace("<comment>\na comment", "<comment>\nanother comment");
    path = Write(stale);
    doc.reset(H::DomFromFile(path, nullptr));
    EXPECT_TRUE(doc);
    EXPECT_EQ(ReadAll(path), QByteArray(Saved()).replace("<comment>\na comment", "<comment>\nanother comment"));
    // Read again, as a restore does: still valid; an edit after it is
    // judged on its own text.
    doc.reset(H::DomFromFile(path, nullptr));
    EXPECT_TRUE(doc);
    // Written under the same default name, so this replaces the file at path. The read that
    // follows must judge the new bytes and not reuse the earlier result for that path.
    Write(QByteArray(Saved()).replace("<vexa_id>1</vexa_id>", "<vexa_id>one</vexa_id>"));
    EXPECT_EQ(H::DomFromFile(path, nullptr), nullptr);

    // Stale on an invalid file: left as it is.
    QByteArray staleInvalid = Summed(Saved()).replace("<vexa_id>1</vexa_id>", "<vexa_id>one</vexa_id>");
    path = Write(staleInvalid);
    EXPECT_EQ(H::DomFromFile(path, nullptr), nullptr);
    EXPECT_EQ(ReadAll(path), staleInvalid);
}

TEST_F(SavedFile, FilesThatCannotBeReadAndWhatIsLogged)
{
    LogCapture log;
    const QString missing = mDir.filePath(QStringLiteral("missing.wfg"));
    EXPECT_EQ(H::DomFromFile(missing, nullptr), nullptr);
    EXPECT_TRUE(log.Has("Could not find Vexa configuration file [" + missing.toUtf8() + "]"));
    EXPECT_FALSE(H::IsValid(missing));

    // A second root element makes the text malformed XML, so it fails before validation and with
    // its own message. The invalid file further down is well formed and fails later, on an element
    // that does not belong there.
    const QString twoRoots = Write(QByteArray(Saved()).replace("<!-- BinData[", "<vexa_network_configuration/>\n<!-- BinData["),
                                   QStringLiteral("two-roots.wfg"));
    EXPECT_EQ(H::DomFromFile(twoRoots, nullptr), nullptr);
    EXPECT_TRUE(log.Has("Config file [" + twoRoots.toUtf8() + "] does not have valid XML DOM"));

    // Invalid: with no list nothing about the validation is logged.
    const QString invalid = Write(QByteArray(Saved()).replace("<model>", "<extra/><model>"),
                                  QStringLiteral("invalid.wfg"));
    // Drops the messages of the two reads above, so that the zero counts below speak only for
    // DomFromFile without a list and for IsValid.
    log.Clear();
    EXPECT_EQ(H::DomFromFile(invalid, nullptr), nullptr);
    EXPECT_FALSE(H::IsValid(invalid));
    EXPECT_EQ(log.Count("Could not parse"), 0);
    EXPECT_EQ(log.Count("Error-1"), 0);

    // The list starts with an entry to show that errors are appended behind what the caller
    // already has.
    QStringList errs{QStringLiteral("earlier")};
    EXPECT_EQ(H::DomFromFile(invalid, &errs), nullptr);
    ASSERT_GE(errs.size(), 2);
    EXPECT_EQ(errs[0], "earlier");
    EXPECT_TRUE(errs[1].contains(QLatin1String("extra")));
    EXPECT_TRUE(log.Has("Could not parse Vexa configuration file [" + invalid.toUtf8() + "]"));
    EXPECT_TRUE(log.Has("Error-1 ["));
    EXPECT_EQ(ReadAll(invalid), QByteArray(Saved()).replace("<model>", "<extra/><model>"));

    // Read again (a restore reads a file several times): the same messages.
    QStringList again;
    EXPECT_EQ(H::DomFromFile(invalid, &again), nullptr);
    // mid(1) leaves out the seeded entry, so the second read has to give the same errors in the
    // same order.
    EXPECT_EQ(again, errs.mid(1));
}

TEST_F(SavedFile, ByteOrderAndEncodingOfOlderFiles)
{
    // Latin-1 bytes in a file that declares no encoding are not UTF-8: refused.
    const QString latin = Write(QByteArray(Saved()).replace("<label>", "<label>\xb5"));
    EXPECT_EQ(H::DomFromFile(latin, nullptr), nullptr);
    // Declared, they read.
    const QString declared =
        Write(QByteArray(Saved())
                  .replace("<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")
                  .replace("<label>", "<label>\xb5"),
              QStringLiteral("declared.wfg"));
    std::unique_ptr<QDomDocument> doc(H::DomFromFile(declared, nullptr));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->elementsByTagName(QStringLiteral("label")).item(0).toElement().text().startsWith(QChar(0xb5)));
}

// ---------------------------------------------------------------------------
// The BinData line and decoding

TEST_F(SavedFile, OnlyTheLineThatBeginsLikeTheBinDataLineIsIt)
{
    // The BinData line is the last one of a saved file, so everything from its opening to the end
    // of the bytes is that line.
    const QByteArray binLine = Saved().mid(Saved().indexOf("<!-- BinData["));
    // 13 is the length of the opening up to and including the bracket, 6 that of the closing
    // bracket, the comment end and the line feed. BinData() gives the digits with the line end
    // kept, hence the line feed added back.
    const QString expected = QString::fromLatin1(binLine.mid(13, binLine.size() - 13 - 6) + "\n");
    QString path = Write(Saved());
    EXPECT_EQ(H::BinData(path), expected);

    // A comment line holding the word, even at the start of a line, is not.
    path = Write(QByteArray(Saved()).replace("<comment>\na comment", "<comment>\nBinData[00] --> BinData\n"));
    EXPECT_EQ(H::BinData(path), expected);
    // The word occurs inside an element, and then in a line that differs from the real one only by
    // a leading space. Neither counts, and the result is empty.
    path = Write("<?xml version=\"1.0\"?>\n<a>BinData</a>\n <!-- BinData[00] -->\n");
    EXPECT_EQ(H::BinData(path), "");
    // CR LF line ends stay part of it.
    path = Write("x\n<!-- BinData[00aa] -->\r\n");
    EXPECT_EQ(H::BinData(path), "00aa\r\n");
    EXPECT_EQ(H::BinData(mDir.filePath(QStringLiteral("missing"))), "");
}

TEST(ConfigDecode, ReferencesMustEndBeforeTheLineEnd)
{
    const QString hex = PacketHex(16);
    // A reference is offset:length, counted in digits and not in bytes. With the line end the text
    // has 33 characters, so 0 + 32 stops before the last one and is accepted. Without it there are
    // 32, the reference reaches the very end and is refused.
    PropertyNode ref(QStringLiteral("0:32"));
    QString withEnd = hex + "\n";
    QString withoutEnd = hex;
    EXPECT_EQ(Decoded(H::PropPktFromNode(ref.node, withEnd), 16).toHex(), hex.toLatin1());
    EXPECT_EQ(H::PropPktFromNode(ref.node, withoutEnd), nullptr);

    // Offsets and lengths that are not numbers, negative or past the end.
    // A part that is not a number reads as 0.
    PropertyNode lenient(QStringLiteral("x:32"));
    EXPECT_EQ(Decoded(H::PropPktFromNode(lenient.node, withEnd), 16).toHex(), hex.toLatin1());
    // "1:32" ends at 33, the full length of the text, so it is one digit too far. The two largest
    // signed 64-bit values would overflow if simply added, and the number with twenty nines does
    // not fit 64 bits at all. "0:y" comes down to a length of 0, like "0:0".
    for (const char* text : {"0:y", "0:32:1", "32", "-2:32", "0:-32", "1:32", "0:99999999999999999999",
                             "9223372036854775807:9223372036854775807", "", "0:0"}) {
        SCOPED_TRACE(text);
        PropertyNode bad{QString::fromLatin1(text)};
        EXPECT_EQ(H::PropPktFromNode(bad.node, withEnd), nullptr);
    }
    // Not an element.
    QDomDocument doc;
    QString empty;
    EXPECT_EQ(H::PropPktFromNode(doc.createTextNode(hex), withEnd), nullptr);
    // The text node was tried with BinData text, the null node is tried with none, so both ways of
    // decoding meet something that is not an element.
    EXPECT_EQ(H::PropPktFromNode(QDomNode(), empty), nullptr);
}

TEST(ConfigDecode, WithoutBinDataTheTextIsThePacket)
{
    const QString hex = PacketHex(20);
    // Empty BinData text makes the decoder take the element's own text as the digits. A reference
    // such as "0:40" is then read as digits too, and refused.
    QString none;
    PropertyNode digits(hex);
    EXPECT_EQ(Decoded(H::PropPktFromNode(digits.node, none), 20).toHex(), hex.toLatin1());
    PropertyNode upper(hex.toUpper());
    EXPECT_EQ(Decoded(H::PropPktFromNode(upper.node, none), 20).toHex(), hex.toLatin1());
    PropertyNode ref(QStringLiteral("0:40"));
    EXPECT_EQ(H::PropPktFromNode(ref.node, none), nullptr);
}

TEST(ConfigDecode, DigitsThatAreNotOneWholePacketAreRefusedWithOneLine)
{
    // One text that must be refused, with the part of the log message that names the reason.
    struct Row
    {
        const char* name;
        QString text;
        const char* why;
    };
    const QString ok = PacketHex(20);
    // 1020 bytes plus 4 make 1024, one word above the limit. The size byte is set to 00 because
    // 1024 / 4 = 256 does not fit in a byte and wraps to 0.
    QString big = PacketHex(1020);
    big += "00000000";
    big.replace(0, 2, QStringLiteral("00"));
    const Row rows[] = {
        {"odd count", ok.left(39), "odd number"},
        {"non-hex digit", QString(ok).replace(20, 1, QStringLiteral("g")), "not a hexadecimal digit at 20"},
        {"space", QString(ok).replace(21, 1, QStringLiteral(" ")), "not a hexadecimal digit at 21"},
        {"under 16 bytes", QStringLiteral("030000000000000000000000"), "12 bytes"},
        {"over 1020 bytes", big, "1024 bytes"},
        {"size byte too small", QString(ok).replace(0, 2, QStringLiteral("04")), "where its size byte gives 16"},
        {"size byte too large", QString(ok).replace(0, 2, QStringLiteral("ff")), "where its size byte gives 1020"},
        {"size byte 0", QString(ok).replace(0, 2, QStringLiteral("00")), "where its size byte gives 0"},
    };
    // Each text is decoded twice, through a reference and as the element's own text, and both ways
    // must refuse it for the same reason.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        // The line end keeps the reference below valid, since it covers the digits and stops
        // before the last character. What is refused is then the packet and not the reference.
        QString binData = row.text + "\n";
        PropertyNode ref(QStringLiteral("0:%1").arg(row.text.size()));
        EXPECT_EQ(H::PropPktFromNode(ref.node, binData), nullptr);
        QString none;
        PropertyNode digits(row.text);
        EXPECT_EQ(H::PropPktFromNode(digits.node, none), nullptr);
        EXPECT_TRUE(log.Has(row.why));
        // Exactly two: one line for each way of decoding, with no second message for the same
        // refusal.
        EXPECT_EQ(log.Count("Refused the packet of property element [4]"), 2);
    }
}

TEST_F(SavedFile, PropByPositionAndType)
{
    const QString path = Write(Saved());
    std::unique_ptr<QDomDocument> doc(H::DomFromFile(path, nullptr));
    ASSERT_TRUE(doc);
    QString binData = H::BinData(path);
    const QDomNode module = doc->elementsByTagName(QStringLiteral("module")).item(0);
    // Positions count the child nodes of the property set from 0, so count - 1 is the last one
    // that exists and count is the first to be refused.
    const int count = module.firstChildElement(QStringLiteral("property_set")).childNodes().count();

    LogCapture log;
    // The last argument is the type expected in byte 13 of the packet, and 255 accepts whatever
    // type is there. The caller owns the returned array.
    std::unique_ptr<quint8[]> desc(H::Prop(module, 0, binData, 9));
    ASSERT_TRUE(desc);
    EXPECT_EQ(desc[13], 9);
    std::unique_ptr<quint8[]> any(H::Prop(module, quint16(count - 1), binData, 255));
    EXPECT_TRUE(any);
    EXPECT_EQ(H::Prop(module, quint16(count), binData, 255), nullptr);
    EXPECT_EQ(H::Prop(QDomNode(), 0, binData, 255), nullptr);
    EXPECT_EQ(H::Prop(module.firstChildElement(QStringLiteral("module_id")), 0, binData, 255), nullptr);
    // A position or node that is not there gives null without a message. The cases below, where a
    // property is found but is wrong, are logged.
    EXPECT_EQ(log.Count("---> "), 0);

    EXPECT_EQ(H::Prop(module, 0, binData, 12), nullptr);
    EXPECT_TRUE(log.Has("Prop type is incorrect found[9] expected[12]"));
    // Dropping two digits moves the text by one byte under the references, so position 0 no longer
    // yields a whole packet.
    QString wrong = binData.mid(2);
    EXPECT_EQ(H::Prop(module, 0, wrong, 255), nullptr);
    EXPECT_TRUE(log.Has("Could not recover module descriptor property"));
}

// ---------------------------------------------------------------------------
// Description, comment and the description text

TEST_F(SavedFile, DescriptionAndCommentByLines)
{
    QString path = Write(Saved());
    EXPECT_TRUE(H::DescriptionTextFromFile(path).startsWith(QStringLiteral("Entity[1]\n-   ")));
    EXPECT_TRUE(H::DescriptionTextFromFile(path).endsWith(QStringLiteral("slot(4) : -\n\n")));
    EXPECT_EQ(H::CommentFromFile(path), "a comment\n");

    // The bytes of a file and what the two readers make of them. Without a closing tag the
    // description is refused as a whole, whereas the comment keeps lines it has read: "c" and "d"
    // running to the end of the file give "c". Tags that come after the first instrument are not
    // looked at.
    struct Row
    {
        const char* name;
        QByteArray bytes;
        const char* description;
        const char* comment;
    };
    const char* invalid = "Error: Invalid file format";
    // The array is passed on with its size, less the terminator of the literal, because a
    // QByteArray made from the pointer alone would end at the embedded NUL.
    static const char kNul[] = "<comment>\nab\0cd\n</comment>\nx\n";
    const Row rows[] = {
        {"one line", "<description_text>d</description_text>\n<comment>\nc\n</comment>\nx\n", invalid, "c\n"},
        {"no description tags", "<comment>\nc\n</comment>\n<vexa_instrument>\n<description_text>\nd\n</description_text>\n",
         invalid, "c\n"},
        {"no comment", "<description_text>\nd\n</description_text>\nx\n", "d\n", ""},
        {"closing tag on the last line", "<description_text>\nd\n</description_text>", "d\n", ""},
        {"runs to the end", "<description_text>\nd\ne\n", invalid, ""},
        {"comment stops at an instrument", "<comment>\nc\n<vexa_instrument>\n", invalid, "c\n"},
        {"comment runs to the end", "<comment>\nc\nd\n", invalid, "c\n"},
        {"escaped text stays escaped, references above ASCII are read",
         "<description_text>\n&lt;&#xd;&#181;&#937;&#128512;&amp;#181;\n</description_text>\n<comment>\n&#181;\n</comment>\nx\n",
         "&lt;&#xd;\xc2\xb5\xce\xa9\xf0\x9f\x98\x80&amp;#181;\n", "\xc2\xb5\n"},
        {"cut at a NUL byte", QByteArray(kNul, sizeof kNul - 1), invalid, "ab"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        path = Write(row.bytes);
        // The expected texts are UTF-8: reference 181 becomes the bytes c2 b5. The carriage return
        // reference is ASCII and stays as written, and so does the one whose ampersand is itself
        // escaped.
        EXPECT_EQ(H::DescriptionTextFromFile(path), QString::fromUtf8(row.description));
        EXPECT_EQ(H::CommentFromFile(path), QString::fromUtf8(row.comment));
    }
    // A file that is not there gives empty texts, not the invalid format message.
    const QString missing = mDir.filePath(QStringLiteral("missing.wfg"));
    EXPECT_EQ(H::DescriptionTextFromFile(missing), "");
    EXPECT_EQ(H::CommentFromFile(missing), "");
}

TEST(ConfigDescription, SlotLinesFromFrontEndPositions)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QByteArrayLiteral(
        "<vexa_network_configuration>"
        "<description_text>ignored</description_text>"
        "<vexa_instrument><vexa_id>3</vexa_id><serial_no>S3</serial_no><model>M</model><front_ends>"
        "<front_end><type>a</type><serial_no>s1</serial_no><port>2</port><slot>3</slot></front_end>"
        "<front_end><type>b</type><serial_no>s2</serial_no><port>5</port><slot>1</slot></front_end>"
        "<front_end><type>c</type><serial_no>s3</serial_no><port>0</port><slot>9</slot></front_end>"
        "<front_end><type>d</type><serial_no>s4</serial_no><port>1</port><slot>1</slot></front_end>"
        "<front_end><type>e</type><serial_no>s5</serial_no><port>1</port><slot>1</slot></front_end>"
        "<front_end><type>f</type><port>4</port><slot>4</slot></front_end>"
        "<front_end><type>g</type><serial_no>s7</serial_no><port>x</port><slot>4</slot></front_end>"
        "</front_ends></vexa_instrument>"
        "<vexa_instrument><vexa_id>4</vexa_id><model>N</model></vexa_instrument>"
        "</vexa_network_configuration>")));
    const QStringList lines = H::DescFromDOM(&doc).split(QLatin1Char('\n'));
    // Two heading lines, four ports of one line plus four slots each, then two lines for the
    // second instrument. The slot s of port p, with p from 0, is therefore at index 2 + 5p + s.
    ASSERT_EQ(lines.size(), 2 + 20 + 2);
    EXPECT_EQ(lines[0], "Entity[3]");
    EXPECT_EQ(lines[1], "-   M (S3)");
    EXPECT_EQ(lines[2], "-      port(A)");
    EXPECT_EQ(lines[3], "-         slot(1) : e (s5)");  // the later of two
    EXPECT_EQ(lines[4], "-         slot(2) : -");
    EXPECT_EQ(lines[7], "-      port(B)");
    // The place follows from (port - 1) * 4 + slot - 1, which gives -4 + 8 = 4 here, the first
    // slot of port B. Port and slot are not checked one by one, only the resulting position
    // counts.
    EXPECT_EQ(lines[8], "-         slot(1) : c (s3)");  // port 0 slot 9 counts as position 4
    EXPECT_EQ(lines[10], "-         slot(3) : a (s1)");  // port 2 slot 3: the seventh slot
    EXPECT_EQ(lines[21], "-         slot(4) : -");       // no serial: not counted
    // Port 5 slot 1 works out as position 16, past the last of the 16 slots (0 to 15), so this
    // front end is left out. The spaces around the letter match how a type stands in a slot line.
    EXPECT_FALSE(H::DescFromDOM(&doc).contains(QLatin1String(" b ")));
    EXPECT_FALSE(H::DescFromDOM(&doc).contains(QLatin1String(" g ")));
    EXPECT_EQ(lines[22], "Entity[4]");
    EXPECT_EQ(lines[23], "-   N");  // no serial number: no line end

    QDomDocument other;
    // The instrument is there but the root element has another name, so nothing is described.
    ASSERT_TRUE(other.setContent(QByteArrayLiteral("<other><vexa_instrument><vexa_id>1</vexa_id></vexa_instrument></other>")));
    EXPECT_EQ(H::DescFromDOM(&other), "");
    EXPECT_EQ(H::DescFromDOM(nullptr), "");
}
