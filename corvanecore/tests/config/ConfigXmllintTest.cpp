// Our files and our schema against an independent XML toolchain: saved
// files pass xmllint's schema validation, xmllint and the suite's reader
// agree on a table of edited files, and md5sum agrees with the checksum
// line.
#include "ConfigTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaTestPackets.h"
#include "XMLValidationMessageHandler.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlSchema>
#include <QXmlSchemaValidator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace TP = VexaTestPackets;
using H = VexaNetworkConfigHelper;

namespace {

// The xmllint runs and the QXmlSchema test both take their schema from here, so the two validators
// judge files by the same xsd.
QString SchemaPath()
{
    return TestUtil::SourcePath(QStringLiteral("corvanecore/config/VexaInstrument.xsd"));
}

// xmllint's exit code (0: valid); -1 when it did not run.
int Xmllint(const QString& path, QString* output = nullptr)
{
    QProcess p;
    // xmllint reports its errors on stderr, while readAll() reads standard output; merging the
    // channels is what puts the messages into the text the tests print on failure.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"), SchemaPath(), path});
    // waitForFinished() is false both when the program could not start and when 60 seconds run
    // out, and a crash shows up in exitStatus(). These cases give -1 and leave output untouched,
    // so a tool that did not run is not mistaken for a file it rejected.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitCode();
}

// Feeds the bytes to md5sum through standard input and returns the 32 hex digits; an empty result
// means it did not finish, which the caller catches by checking the size.
QByteArray Md5sum(const QByteArray& bytes)
{
    QProcess p;
    p.start(QStringLiteral("md5sum"), {QStringLiteral("-")});
    p.write(bytes);
    // Closing the channel sends end of input. Without it md5sum would keep waiting for more bytes
    // until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return QByteArray();
    // The output is the digest followed by blanks and the name "-", so the first 32 characters are
    // the digest alone.
    return p.readAll().left(32);
}

// Replaces every match of the pattern, with \1 style references allowed in the replacement. Going
// through Latin-1 in both directions maps a byte to one character and back, so UTF-8 sequences in
// the file come out unchanged; the replacement must itself fit Latin-1. The dot also matches
// newlines, so a greedy ".*" reaches across lines to the last possible end.
QByteArray Replaced(QByteArray bytes, const char* pattern, const QString& with)
{
    const QString text = QString::fromLatin1(bytes).replace(QRegularExpression(QString::fromLatin1(pattern),
                                                                               QRegularExpression::DotMatchesEverythingOption),
                                                            with);
    return text.toLatin1();
}

// Builds count minimal modules in a row. The ids run from 0 to 254 before they wrap, so even the
// 255 module row has no repeated id and differs from the 101 module row just in its length.
QByteArray TinyModules(int count)
{
    QByteArray modules;
    for (int i = 0; i < count; ++i)
        modules += "<module><module_id>" + QByteArray::number(i % 255)
            + "</module_id><vendor>1</vendor><type>0</type><type_label>Processor</type_label>"
              "<property_count>1</property_count><property_set>"
              "<property id=\"0\" mutable=\"0\" no_restore=\"0\">0:32</property></property_set></module>";
    return modules;
}

class Xml : public ::testing::Test
{
protected:
    // The small model is loaded once and shared by the tests of this suite, which use it as a
    // source for saving. A test that needs changed data builds its own fixture instead.
    static void SetUpTestSuite()
    {
        sSmall = new VexaCatalogFixture;
        ASSERT_TRUE(sSmall->LoadModel(QStringLiteral("small")));
    }
    static void TearDownTestSuite()
    {
        delete sSmall;
        sSmall = nullptr;
    }
    void SetUp() override
    {
        // Runs before each test; a fatal failure here keeps the test body from running, so a
        // missing tool is reported as such and not as a string of rejected files.
        ASSERT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--version")}), 0)
            << "xmllint is missing (libxml2-utils)";
    }
    QString Path(const QString& name) const { return mDir.filePath(name); }

    static VexaCatalogFixture* sSmall;
    // GoogleTest makes a new fixture object for each test, so each gets its own directory, removed
    // with the object, and file names cannot clash between tests.
    QTemporaryDir mDir;
};

VexaCatalogFixture* Xml::sSmall = nullptr;

} // namespace

TEST_F(Xml, TheFullModelSavedPassesXmllint)
{
    VexaCatalogFixture full;
    ASSERT_TRUE(full.LoadModel(QStringLiteral("full")));
    const QString path = Path(QStringLiteral("full.wfg"));
    ASSERT_TRUE(H::SaveNetworkConfig(&full, path, QStringLiteral("full model")));
    QString out;
    EXPECT_EQ(Xmllint(path, &out), 0) << out.toStdString();
    EXPECT_TRUE(H::IsValid(path));
}

TEST_F(Xml, TextsThatCouldBreakTheFilePassXmllint)
{
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("small"));
    SimProcessorDef* p = model->Processor(1);
    // The reference points into the editable model, so the edits must come before LoadModel()
    // hands that model to the cache.
    QByteArray& pd = p->Module(0)->props[p->ProcessorDescId()];
    pd.replace(404, 128, QByteArray(128, '\0'));
    // The first replace clears 128 bytes, this one fills the first 12 of them: a Latin-1 byte,
    // control characters and XML's special characters, 11 in all, plus the literal's closing zero.
    // Both swap equal lengths, so the block keeps its size and later offsets stay put, provided it
    // holds at least 532 bytes.
    pd.replace(404, 12, QByteArray("\xb5V \x01\x1f\x7f<&>\"'", 12));
    VexaCatalogFixture cache;
    ASSERT_TRUE(cache.LoadModel(*model));
    const QString path = Path(QStringLiteral("texts.wfg"));
    // Mixes two, three and four byte concerns of encoding with text that imitates the file's own
    // section lines, a CDATA end, a double dash and a reference to a forbidden character. The
    // saver has to neutralise these without the file becoming invalid.
    const QString comment = QString::fromUtf8("checked MD5 \xc2\xb5 \xce\xa9 \xf0\x9f\x98\x80 \x01\n"
                                              "<!-- BinData[0:32] -->\n<!-- FileSaveProps[x] -->\n]]> -- &#1;");
    ASSERT_TRUE(H::SaveNetworkConfig(&cache, path, comment));
    // Adds a real FileSaveProps line after the imitation one in the comment, so both are present
    // when the file is checked.
    ASSERT_TRUE(H::AppendSection(path, QStringLiteral("FileSaveProps"), QStringLiteral("CorvanePropID_1=00")));
    QString out;
    EXPECT_EQ(Xmllint(path, &out), 0) << out.toStdString();
    EXPECT_TRUE(H::IsValid(path));
}

TEST_F(Xml, XmllintAndTheReaderAgreeOnEditedFiles)
{
    const QString savedPath = Path(QStringLiteral("saved.wfg"));
    ASSERT_TRUE(H::SaveNetworkConfig(sSmall, savedPath, QStringLiteral("c")));
    const QByteArray saved = ReadAll(savedPath);

    struct Row
    {
        const char* name;
        // Takes the bytes by value, so each row edits its own copy of the saved file and edits do
        // not add up from row to row.
        std::function<QByteArray(QByteArray)> edit;
        bool valid;
    };
    auto replace = [](const char* pattern, const QString& with) {
        // The returned lambda outlives this call, so it captures by copy; the pattern is copied as
        // a pointer, which is fine for string literals.
        return [=](QByteArray b) { return Replaced(b, pattern, with); };
    };
    // The patterns depend on how the saver lays out its text: indentation, attribute order, line
    // ends and values such as a vexa_id of 1. A change to the saver can make one miss. The flag is
    // the verdict expected from both xmllint and the reader.
    const Row rows[] = {
        {"as saved", [](QByteArray b) { return b; }, true},
        {"no description, no comment", replace("<description_text>.*</comment>\n", ""), true},
        {"no front ends element", replace(" *<front_ends>.*</front_ends>\n", ""), true},
        {"empty front ends", replace("<front_ends>.*</front_ends>", "<front_ends/>"), true},
        {"property without type", replace("(<property[^>]*?) type=\"[^\"]*\"", "\\1"), true},
        {"spaces around a number", replace("<vexa_id>1</vexa_id>", "<vexa_id> 1 </vexa_id>"), true},
        {"plus sign", replace("<vexa_id>1</vexa_id>", "<vexa_id>+1</vexa_id>"), true},
        // Qt's validator takes at most 101 repeats of one particle, whatever
        // the schema allows; xmllint takes the 254 the schema says. No
        // module set of an instrument comes near either.
        {"101 modules", replace("<ungrouped_modules>.*</ungrouped_modules>",
                                QString::fromLatin1("<ungrouped_modules>" + TinyModules(101) + "</ungrouped_modules>")),
         true},
        {"255 modules", replace("<ungrouped_modules>.*</ungrouped_modules>",
                                QString::fromLatin1("<ungrouped_modules>" + TinyModules(255) + "</ungrouped_modules>")),
         false},
        {"18 front ends",
         [](QByteArray b) {
             // The leading greedy ".*" runs to the last <front_end>, and the whole text is
             // replaced by the capture, leaving one element. The next pattern spans from the first
             // front end to the last, so the result has exactly 18, however many were saved.
             const QByteArray fe = Replaced(b, ".*(<front_end>.*</front_end>).*", QStringLiteral("\\1"));
             return Replaced(b, "<front_end>.*</front_end>", QString::fromLatin1(fe.repeated(18)));
         },
         true},
        {"19 front ends",
         [](QByteArray b) {
             // Same edit with one more copy, which puts the limit between 18 and 19.
             const QByteArray fe = Replaced(b, ".*(<front_end>.*</front_end>).*", QStringLiteral("\\1"));
             return Replaced(b, "<front_end>.*</front_end>", QString::fromLatin1(fe.repeated(19)));
         },
         false},
        {"no instrument", replace("<vexa_instrument>.*</vexa_instrument>\n", ""), false},
        {"two description texts", replace("(<description_text>)", "<description_text/>\\1"), false},
        {"comment before description", replace("(<description_text>.*</description_text>\n)( *<comment>.*</comment>\n)", "\\2\\1"), false},
        {"property without id", replace("(<property[^>]*?) id=\"[0-9]+\"", "\\1"), false},
        {"property id not a number", replace("id=\"3\"", "id=\"three\""), false},
        {"property without mutable", replace(" mutable=\"[01]\"", ""), false},
        {"unknown attribute", replace("<property ", "<property colour=\"red\" "), false},
        {"element inside a property", replace("(<property [^>]*>)", "\\1<b/>"), false},
        {"module id not a number", replace("<module_id>0</module_id>", "<module_id>zero</module_id>"), false},
        {"vexa id not a number", replace("<vexa_id>1</vexa_id>", "<vexa_id>one</vexa_id>"), false},
        {"vexa id empty", replace("<vexa_id>1</vexa_id>", "<vexa_id></vexa_id>"), false},
        {"port not a number", replace("<port>1</port>", "<port>A</port>"), false},
        {"unknown element", replace("<model>", "<colour/><model>"), false},
        {"out of order", replace("(<serial_no>[^<]*</serial_no>)(\\s*)(<hardware_rev>[^<]*</hardware_rev>)", "\\3\\2\\1"), false},
        {"no model", replace(" *<model>[^<]*</model>\n", ""), false},
        {"empty property set", replace("(<property_set>).*?(</property_set>)", "\\1\\2"), false},
        {"empty module set", replace("(<module_set>).*(</module_set>)", "\\1\\2"), false},
        {"wrong root", replace("vexa_network_configuration>", "vexa_network>"), false},
        {"a second root", replace("(<!-- BinData)", "<vexa_network_configuration/>\n\\1"), false},
        {"unclosed element", replace("</model>", ""), false},
        {"Latin-1 byte without encoding", [](QByteArray b) { return b.replace("<label>", "<label>\xb5"); }, false},
        {"control character", [](QByteArray b) { return b.replace("<label>", "<label>\x01"); }, false},
        {"control character reference", replace("<label>", "<label>&#1;"), false},
        {"two dashes in a section line", [](QByteArray b) { return b + "<!-- A[a--b] -->\n"; }, false},
        {"two dashes in the BinData line", replace("<!-- BinData\\[", "<!-- BinData[--"), false},
        {"BinData line without its end", replace("(<!-- BinData\\[[0-9a-f]*)\\] -->", "\\1"), false},
        {"BinData line inside a label", replace("<label>([^<]*)</label>", "<label>\\1\n<!-- BinData[00] -->\n</label>"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray edited = row.edit(saved);
        // A pattern that no longer matches would leave a valid file, and a row expecting true
        // would then pass without testing anything.
        if (std::string(row.name) != "as saved") {
            ASSERT_NE(edited, saved) << "the edit changed nothing";
        }
        const QString path = Path(QStringLiteral("edited.wfg"));
        ASSERT_TRUE(WriteAll(path, edited));
        QString out;
        const int lint = Xmllint(path, &out);
        // Without this stop, a -1 would compare as "not valid" and satisfy the rows that expect a
        // rejection.
        ASSERT_GE(lint, 0);
        EXPECT_EQ(lint == 0, row.valid) << out.left(600).toStdString();
        QStringList errs;
        // The caller owns the returned document; null is how the reader reports a rejected file,
        // with the reasons in errs.
        std::unique_ptr<QDomDocument> doc(H::DomFromFile(path, &errs));
        EXPECT_EQ(doc != nullptr, row.valid) << errs.join(QLatin1Char('\n')).left(600).toStdString();
    }
}

TEST_F(Xml, TheOtherHandlerKeepsTheLatestMessage)
{
    QFile xsd(SchemaPath());
    ASSERT_TRUE(xsd.open(QIODevice::ReadOnly));
    // Declared before the validator, which holds a plain pointer to it, so it is destroyed after
    // the validator.
    XMLValidationMessageHandler handler;
    // Kept for the process: a loaded QXmlSchema never frees all it holds.
    static auto* schema = new QXmlSchema;
    ASSERT_TRUE(schema->load(&xsd, QUrl::fromLocalFile(SchemaPath())));
    QXmlSchemaValidator validator(*schema);
    validator.setMessageHandler(&handler);
    EXPECT_TRUE(handler.Message().isEmpty());
    EXPECT_FALSE(validator.validate(QByteArray("<vexa_network_configuration><bogus/></vexa_network_configuration>")));
    EXPECT_TRUE(handler.Message().contains(QLatin1String("bogus")));
    // The second run goes through the same handler, so finding "other" shows that the message of
    // the first run did not block the later one.
    EXPECT_FALSE(validator.validate(QByteArray("<other/>")));
    EXPECT_TRUE(handler.Message().contains(QLatin1String("other")));
}

TEST_F(Xml, Md5sumOfTheBodyIsTheChecksum)
{
    const QString path = Path(QStringLiteral("summed.wfg"));
    // The comment contains "MD5" on purpose of the check: the word in the body must not be taken
    // for the checksum line.
    ASSERT_TRUE(H::SaveNetworkConfig(sSmall, path, QStringLiteral("MD5 in a comment")));
    ASSERT_TRUE(H::AppendSection(path, QStringLiteral("FileSaveProps"), QStringLiteral("CorvanePropID_2=00")));
    // Read after the section is appended and before the hash is written, so these are exactly the
    // bytes the checksum has to cover.
    const QByteArray body = ReadAll(path);
    ASSERT_TRUE(H::WriteHash(path));
    const QByteArray summed = ReadAll(path);
    const QByteArray digest = Md5sum(body);
    ASSERT_EQ(digest.size(), 32);
    // Compares the whole file: the body is untouched, and the checksum line follows it directly
    // with no newline after it.
    EXPECT_EQ(summed, body + "<!-- MD5[" + digest + "] -->");
    EXPECT_TRUE(H::ValidHash(path));
    QString out;
    // The added line is an XML comment after the root element, which XML permits, so the summed
    // file must still validate.
    EXPECT_EQ(Xmllint(path, &out), 0) << out.toStdString();
}
