// The queries that find instruments, front ends and modules in a
// configuration document, over small hand-written documents.
#include "ConfigTestSupport.h"
#include "VexaNetworkConfigHelper.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using H = VexaNetworkConfigHelper;

namespace {

QByteArray Module(const char* id, const char* type = "1")
{
    return QByteArray("<module><module_id>") + id + "</module_id><vendor>1</vendor><type>" + type
        + "</type><type_label>x</type_label><property_count>1</property_count><property_set>"
          "<property id=\"0\" type=\"VexaModuleDesc\" mutable=\"0\" no_restore=\"0\"></property>"
          "</property_set></module>";
}

QByteArray FrontEnd(const char* serial, const QByteArray& modules)
{
    return QByteArray("<front_end><type>t</type><serial_no>") + serial
        + "</serial_no><hardware_rev>-</hardware_rev><firmware_rev>-</firmware_rev><port>1</port><slot>1</slot>"
          "<module_set>"
        + modules + "</module_set></front_end>";
}

QByteArray Instrument(const char* id, const char* firmware, const QByteArray& ungrouped, const QByteArray& frontEnds)
{
    return QByteArray("<vexa_instrument><vexa_id>") + id + "</vexa_id><serial_no>s</serial_no><hardware_rev/>"
        + "<firmware_rev>" + firmware + "</firmware_rev><schema_rev/><label/><description/><model/>"
        + "<ungrouped_modules>" + ungrouped + "</ungrouped_modules><front_ends>" + frontEnds
        + "</front_ends></vexa_instrument>";
}

QByteArray Document(const QByteArray& instruments)
{
    return "<?xml version=\"1.0\"?>\n<vexa_network_configuration><comment/>" + instruments
        + "</vexa_network_configuration>\n";
}

class Queries : public ::testing::Test
{
protected:
    void Load(const QByteArray& xml)
    {
        mXml = xml;
        ASSERT_TRUE(mDoc.setContent(xml));
    }
    QString File()
    {
        const QString path = mDir.filePath(QStringLiteral("q.wfg"));
        EXPECT_TRUE(WriteAll(path, mXml));
        return path;
    }

    QByteArray mXml;
    QDomDocument mDoc;
    QTemporaryDir mDir;
};

} // namespace

TEST_F(Queries, InstrumentsByIdWithDuplicatesWideAndBadIds)
{
    Load(Document(Instrument("2", "f-first", Module("0"), "") + Instrument("2", "f-second", Module("0"), "")
                  + Instrument("257", "f-wide", Module("0"), FrontEnd("W", Module("1")))
                  + Instrument("", "f-empty", Module("0"), FrontEnd("E", Module("1")))
                  + Instrument("seven", "f-text", Module("0"), FrontEnd("S", Module("1")))
                  + Instrument("4294967297", "f-huge", Module("0"), FrontEnd("H", Module("1")))));
    EXPECT_EQ(H::InstList(&mDoc), (QList<quint8>{2, 2, 1, 1}));
    EXPECT_EQ(H::InstFirmwareVer(H::InstNode(&mDoc, 2)), "f-first");
    EXPECT_EQ(H::InstFirmwareVer(H::InstNode(&mDoc, 1)), "f-wide");
    EXPECT_TRUE(H::InstNode(&mDoc, 0).isNull());
    EXPECT_TRUE(H::InstNode(&mDoc, 7).isNull());

    // The whole id is compared when front ends are chosen by instrument;
    // ids that are no number choose no instrument, not even for 0.
    EXPECT_TRUE(H::HwModulesByFeSerial(&mDoc, 1).isEmpty());
    EXPECT_EQ(H::HwModulesByFeSerial(&mDoc, 0).keys(), (QStringList{"H", "W"}));
    // The file form reads a valid file: only well-formed ids there.
    Load(Document(Instrument("2", "f", Module("0"), "") + Instrument("257", "f", Module("0"), FrontEnd("W", Module("1")))));
    const QString path = File();
    EXPECT_EQ(H::InstList(&mDoc), (QList<quint8>{2, 1}));
    EXPECT_TRUE(H::FeSerials(path, 1).isEmpty());
    EXPECT_EQ(H::FeSerials(path, 0), (QMap<QString, quint32>{{"W", 1u << 16}}));

    EXPECT_TRUE(H::InstList(nullptr).isEmpty());
    EXPECT_TRUE(H::InstNode(nullptr, 1).isNull());
    QDomDocument empty;
    EXPECT_TRUE(H::InstList(&empty).isEmpty());
    EXPECT_TRUE(H::HwModulesByFeSerial(nullptr, 0).isEmpty());
}

TEST_F(Queries, FirmwareOfTheInstrumentAroundANode)
{
    Load(Document(Instrument("1", "1.14.2", Module("0"), FrontEnd("A", Module("1") + Module("2")))));
    const QDomNode deep = mDoc.elementsByTagName(QStringLiteral("property")).item(1);
    ASSERT_FALSE(deep.isNull());
    EXPECT_EQ(H::InstFirmwareVer(deep), "1.14.2");
    EXPECT_EQ(H::InstFirmwareVer(H::InstNode(&mDoc, 1)), "1.14.2");
    EXPECT_EQ(H::InstFirmwareVer(mDoc.documentElement()), "");
    EXPECT_EQ(H::InstFirmwareVer(QDomNode()), "");
}

TEST_F(Queries, ModuleNodesUngroupedFirstThenFrontEndsInOrder)
{
    Load(Document(Instrument("1", "f", Module("0") + Module("9"),
                             FrontEnd("A", Module("1") + Module("2") + Module("3"))
                                 + FrontEnd("B", Module("4") + Module("5") + Module("300")))));
    const QDomNode inst = H::InstNode(&mDoc, 1);
    EXPECT_EQ(H::FrontEndNodes(inst).size(), 2);
    const QList<QDomNode> modules = H::ModuleNodes(inst);
    ASSERT_EQ(modules.size(), 8);
    EXPECT_EQ(H::ModuleList(modules), (QList<quint8>{0, 9, 1, 2, 3, 4, 5, 44}));
    EXPECT_TRUE(H::ModuleNodes(QDomNode()).isEmpty());
    EXPECT_TRUE(H::FrontEndNodes(QDomNode()).isEmpty());
    EXPECT_TRUE(H::FrontEndNodes(modules[0]).isEmpty());
}

TEST_F(Queries, ModuleIdAndTypeReads)
{
    struct Row
    {
        const char* name;
        QByteArray module;
        quint8 id;
        bool idOk;
        quint16 type;
        bool typeOk;
    };
    const Row rows[] = {
        {"plain", Module("7", "6"), 7, true, 6, true},
        {"wide", Module("300", "65537"), 44, true, 1, true},
        {"text", Module("abc", "x"), 0, false, 0, false},
        {"empty", Module("", ""), 0, false, 0, false},
        {"negative", Module("-1", "-1"), 0, false, 0, false},
        {"no children", "<module/>", 0, false, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(row.module));
        bool ok = !row.idOk;
        EXPECT_EQ(H::ModuleID(doc.documentElement(), &ok), row.id);
        EXPECT_EQ(ok, row.idOk);
        ok = !row.typeOk;
        EXPECT_EQ(H::ModuleType(doc.documentElement(), &ok), row.type);
        EXPECT_EQ(ok, row.typeOk);
        EXPECT_EQ(H::ModuleID(doc.documentElement(), nullptr), row.id);
    }
    bool ok = true;
    EXPECT_EQ(H::ModuleID(QDomNode(), &ok), 0);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(H::ModuleType(QDomNode(), &ok), 0);
    EXPECT_FALSE(ok);
}

TEST_F(Queries, FrontEndsBySerial)
{
    const QByteArray noSerial = "<front_end><type>t</type><module_set>" + Module("20") + "</module_set></front_end>";
    const QByteArray noModules = FrontEnd("E", "");
    Load(Document(Instrument("1", "f", Module("0"),
                             FrontEnd("A", Module("3") + Module("4")) + FrontEnd("B", Module("x")) + noSerial
                                 + noModules + FrontEnd("A", Module("5")))
                  + Instrument("2", "f", Module("0"), FrontEnd("C", Module("7")))));
    const QMap<QString, QDomNode> nodes = H::HwModulesByFeSerial(&mDoc, 0);
    EXPECT_EQ(nodes.keys(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(H::ModuleID(nodes["A"], nullptr), 5);  // the later of two
    bool ok = true;
    H::ModuleID(nodes["B"], &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(H::HwModulesByFeSerial(&mDoc, 2).keys(), QStringList{"C"});
    EXPECT_TRUE(H::HwModulesByFeSerial(&mDoc, 3).isEmpty());

    // The file form validates first: this document has front ends that break
    // the schema (no serial, no modules), so the file gives nothing ...
    const QString invalid = File();
    EXPECT_TRUE(H::FeSerials(invalid, 0).isEmpty());
    // ... while the same front ends in a valid file are found. A negative
    // module id is an integer to the schema but no module id here: its front
    // end is found by node, and left out where its id is needed.
    Load(Document(Instrument("1", "f", Module("0"), FrontEnd("A", Module("3") + Module("4")) + FrontEnd("A", Module("5")))
                  + Instrument("2", "f", Module("0"), FrontEnd("C", Module("7")) + FrontEnd("N", Module("-3")))));
    const QString valid = File();
    ASSERT_TRUE(H::IsValid(valid));
    EXPECT_EQ(H::HwModulesByFeSerial(&mDoc, 2).keys(), (QStringList{"C", "N"}));
    EXPECT_EQ(H::FeSerials(valid, 0), (QMap<QString, quint32>{{"A", 5u << 16}, {"C", 7u << 16}}));
    EXPECT_EQ(H::FeSerials(valid, 2), (QMap<QString, quint32>{{"C", 2u << 24 | 7u << 16}}));
    EXPECT_EQ(H::FeSerials(valid, 1), (QMap<QString, quint32>{{"A", 1u << 24 | 5u << 16}}));
    EXPECT_TRUE(H::FeSerials(mDir.filePath(QStringLiteral("missing.wfg")), 0).isEmpty());
}
