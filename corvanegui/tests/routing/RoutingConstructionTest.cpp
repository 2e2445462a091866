// Building rows and tables over hand-made output modules: what a row refuses
// (and says why), how the module decides between an analog and a digital
// output, which connections become rows for which label texts, and
// connections whose packets end early.
#include "CorvaneException.h"
#include "LogCapture.h"
#include "LookupTestSupport.h"
#include "VexaSignalRoutingItem.h"
#include "VexaSignalRoutingWidget.h"
#include "VexaSignalSet.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds routing rows and tables over a cache of five small output modules and checks what they
// accept, what they refuse and in which words. SetUp() turns each entry of mModules into a real
// module of the cache and notes where its connections start, so that Conn() can name a property by
// module and position. The row tests build VexaSignalRoutingItem directly, while the table tests
// go through VexaSignalRoutingWidget and read back the labels. The last test rewrites two
// connections with short packets.
constexpr quint8 kProc = 1;

// Packs processor, module and id into one guid: G(33, 5) is 0x01210005.
quint32 G(quint8 m, int id)
{
    return quint32(kProc) << 24 | quint32(m) << 16 | quint32(id);
}

// Makes a connection with the given label and then overwrites the value field with the stream type
// it expects, continuous unless told otherwise.
QByteArray Output(const QString& label, quint8 expected = Vexa::StreamContinuous)
{
    QByteArray pkt = TP::InputConnection(0, 0, 0, 0, label);
    TP::Put8(pkt, kVexaValueOffset, expected);
    return pkt;
}

// Module of an output kind: the connections as its first block, a second
// block as a combined analog and digital module 33 has.
struct OutputModule
{
    quint8 id;
    const char* label;
    // The module type, by which a table picks its modules; each entry has its own, so a table sees
    // one module only.
    quint16 type;
    std::vector<QByteArray> outputs;
    int first = 0;  // id of the first connection
};

class Construction : public ::testing::Test
{
protected:
    static const char* const kRowWhere;

    // The order of the blocks matters: the Bool block comes right behind the connections, so
    // Conn(33, 4), one past the four connections, hits an existing property of the wrong type. An
    // ASSERT failing here keeps the test body from running on an incomplete cache.
    void SetUp() override
    {
        for (OutputModule& m : mModules) {
            ModuleMaker maker(QLatin1String(m.label), QString(), 2, m.type);
            // The id the maker assigns to the first connection; Conn() counts on from it.
            m.first = maker.Block(Vexa::TypeInputConnectionDesc, QStringLiteral("Output Connection Block"), m.outputs);
            maker.Block(Vexa::TypeBool, QStringLiteral("Signal Enable Block"), {TP::Bool(false)});
            QString error;
            ASSERT_TRUE(mCache.AddModule(kProc, m.id, maker.Build(m.id), &error)) << error.toStdString();
        }
        mSet = std::make_unique<VexaSignalSet>(&mCache, VexaSignalSet::NoneSelected, QList<quint32>());
    }
    // Does not limit n to the module's connections, since some cases ask for properties beyond
    // them. An unlisted module gives 0.
    quint32 Conn(quint8 module, int n) const
    {
        for (const OutputModule& m : mModules) {
            if (m.id == module)
                return G(module, m.first + n);
        }
        return 0;
    }
    // The label texts in the table's own row order, which the tests compare as well.
    static QStringList Labels(const VexaSignalRoutingWidget& table)
    {
        QStringList labels;
        for (const VexaSignalRoutingItem* row : table.Items())
            labels << row->OutputLabel()->text();
        return labels;
    }

    VexaCatalogFixture mCache;
    // Modules 33, 34 and 35 carry the same label, so only the module id can tell them apart.
    // Modules 36 and 37 have labels of their own, which are what decides for them.
    std::vector<OutputModule> mModules{
        {33, "analog+digital io front end", 4,
         {Output("Audio Out 1"), Output("Analog Out 1"), Output("Audio Out Analog"), Output("Line Out")}},
        {34, "analog+digital io front end", 5, {Output("Digital Out 1", Vexa::StreamSpike)}},
        {35, "analog+digital io front end", 6, {Output("Out 35")}},
        {36, "Analog IO Front End", 7, {Output("Out 36")}},
        {37, "digital IO front end", 8,
         // A packet that ends before the source fields, and one whose label
         // runs to the packet's end.
         {TP::Make(Vexa::TypeInputConnectionDesc, 20), TP::Make(Vexa::TypeInputConnectionDesc, 36)}},
    };
    // Declared after the cache it is built on, so it is destroyed first.
    std::unique_ptr<VexaSignalSet> mSet;
};

// Compared in full with the exception's Location(), so it has to match character for character.
const char* const Construction::kRowWhere =
    "VexaSignalRoutingItem::VexaSignalRoutingItem(const VexaCache *, VexaSignalSet *, QString, quint32, QObject *)";

struct RowCase
{
    const char* name;
    quint8 module;
    int connection;  // past the connections: module 33's Bool, then nothing
    // Empty if the row must build; otherwise the whole message, with %1 standing for the guid.
    const char* error;
    // Compared only when the row builds; for refused rows it is a filler.
    VexaSignalRoutingItem::OutputType type;
};

class Rows : public Construction, public ::testing::WithParamInterface<RowCase>
{
};

TEST_P(Rows, RefusedWithItsMessageOrBuiltWithItsType)
{
    const RowCase& c = GetParam();
    const quint32 guid = Conn(c.module, c.connection);
    QString error = QString::fromLatin1(c.error);
    // The guid goes in as a decimal number. The check is needed because QString::arg() warns about
    // a text without a place marker, and that warning could land in the log.
    if (error.contains(QLatin1String("%1")))
        error = error.arg(guid);
    // Has to exist before the row is built, because the refusal is logged during construction.
    LogCapture log;
    try {
        VexaSignalRoutingItem row(&mCache, mSet.get(), QStringLiteral("out"), guid);
        EXPECT_TRUE(error.isEmpty()) << "built although it should fail with " << error.toStdString();
        EXPECT_EQ(row.Type(), c.type);
        EXPECT_EQ(row.OutputGUID(), guid);
    } catch (const CorvaneException& e) {
        // Also catches a row that should have built: the expected list then holds one empty
        // string, which no real message equals.
        EXPECT_EQ(e.Messages(), QStringList{error});
        EXPECT_EQ(e.Location(), kRowWhere);
        EXPECT_TRUE(log.Has(error.toLatin1()));
    }
}

// The label test minds case: "Analog IO Front End" is refused, while "digital IO front end" makes
// a digital output. Connection 40 of module 33 lies past both of its blocks, so nothing is stored
// there.
INSTANTIATE_TEST_SUITE_P(
    Table, Rows,
    ::testing::Values(RowCase{"combined_module_33_is_analog", 33, 0, "", VexaSignalRoutingItem::AnalogOutput},
                      RowCase{"combined_module_34_is_digital", 34, 0, "", VexaSignalRoutingItem::DigitalOutput},
                      RowCase{"combined_module_35_is_neither", 35, 0, "Could not determine output type!",
                              VexaSignalRoutingItem::AnalogOutput},
                      RowCase{"analog_label_compared_with_case", 36, 0, "Could not determine output type!",
                              VexaSignalRoutingItem::AnalogOutput},
                      RowCase{"digital_io_front_end", 37, 0, "", VexaSignalRoutingItem::DigitalOutput},
                      RowCase{"not_an_input_connection", 33, 4, "property [%1] is invalid!",
                              VexaSignalRoutingItem::AnalogOutput},
                      RowCase{"no_such_property", 33, 40, "property [%1] is invalid!",
                              VexaSignalRoutingItem::AnalogOutput}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST_F(Construction, NullCacheAndSetAreBothNamed)
{
    try {
        VexaSignalRoutingItem row(nullptr, nullptr, QString(), Conn(33, 0));
        FAIL() << "built without cache and set";
    } catch (const CorvaneException& e) {
        // Both messages in one exception show that the constructor checks all its arguments before
        // it throws, not just the first.
        EXPECT_EQ(e.Messages(), (QStringList{"VexaCache was NULL!", "VexaSignalSet was NULL!"}));
        EXPECT_EQ(e.Location(), kRowWhere);
    }
    try {
        VexaSignalRoutingWidget table(nullptr, nullptr, kProc, 4, {});
        FAIL() << "built without cache";
    } catch (const CorvaneException& e) {
        // Unlike the row, the table writes its signature into the message itself and leaves
        // Location() empty.
        EXPECT_EQ(e.Messages(), QStringList{"ERROR: VexaSignalRoutingWidget::VexaSignalRoutingWidget(const "
                                            "VexaCache *, VexaSignalSet *, quint8, quint8, QStringList, "
                                            "QWidget *) - VexaCache was NULL!"});
        EXPECT_TRUE(e.Location().isEmpty());
    }
}

TEST_F(Construction, RowsPerLabelTextInGuidOrder)
{
    struct Case
    {
        const char* name;
        quint8 type;
        QStringList texts;
        QStringList labels;
    };
    // Rows are grouped by text first and follow the guids within each group. "Audio Out" finds
    // connections 0 and 2, "Analog" finds 1 and 2, so "Audio Out Analog" appears twice.
    const Case cases[] = {
        {"a label holding both texts gets two rows", 4, {"Audio Out", "Analog"},
         {"Audio Out 1", "Audio Out Analog", "Analog Out 1", "Audio Out Analog"}},
        {"texts ignore case", 4, {"line out"}, {"Line Out"}},
        {"no texts: every connection", 4, {}, {"Audio Out 1", "Analog Out 1", "Audio Out Analog", "Line Out"}},
        {"another module type", 5, {}, {"Digital Out 1"}},
        {"no module of the type", 9, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null signal set is accepted here; of the two pointers, the table insists only on the
        // cache.
        VexaSignalRoutingWidget table(&mCache, nullptr, kProc, c.type, c.texts);
        EXPECT_EQ(Labels(table), c.labels);
        // The two controls of a row must sit in the same parent widget.
        for (const VexaSignalRoutingItem* row : table.Items())
            EXPECT_EQ(row->EnableBox()->parentWidget(), row->SignalCombo()->parentWidget());
    }
}

// One row that cannot be built throws out of the table's constructor with the row's own message;
// no table is left with the other rows.
TEST_F(Construction, AFailingRowEndsTheTable)
{
    try {
        VexaSignalRoutingWidget table(&mCache, nullptr, kProc, 6, {});
        FAIL() << "built over a module that is neither analog nor digital";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{"Could not determine output type!"});
    }
}

TEST_F(Construction, ConnectionsEndingEarly)
{
    // Too short for the source fields: unrouted, expecting nothing.
    QByteArray shortPkt = TP::Make(Vexa::TypeInputConnectionDesc, 20);
    // Bytes 16 to 19 are the last of the 20. They are set to non-zero values so that a row reading
    // a source from this packet would not give 0 by chance.
    TP::Put8(shortPkt, 16, Vexa::StreamSpike);
    TP::Put8(shortPkt, 17, 1);
    TP::Put8(shortPkt, 18, 2);
    TP::Put8(shortPkt, 19, 3);
    // Bytes 8 to 11 address the packet to processor, module and property id, so the rewrite
    // replaces the connection stored there. The cast keeps the low 16 bits of the guid, which are
    // the id.
    TP::Put8(shortPkt, 8, kProc);
    TP::Put8(shortPkt, 9, 37);
    TP::Put16(shortPkt, 10, quint16(Conn(37, 0)));
    ASSERT_TRUE(mCache.RewriteProperty(shortPkt));
    VexaSignalRoutingItem row(&mCache, mSet.get(), QString(), Conn(37, 0));
    EXPECT_EQ(row.OutputSignal(), 0u);
    // Byte 16 lies within the packet, so the expected stream type is still read although no source
    // is.
    EXPECT_EQ(row.ExpectedStreamType(), Vexa::StreamSpike);
    EXPECT_FALSE(row.EnableBox()->isChecked());

    // The label is cut at the packet's end; the 20-byte connection is too
    // short to be listed at all.
    QByteArray cut = TP::Make(Vexa::TypeInputConnectionDesc, 36);
    // The label starts at byte 24 and the packet ends at 36, which leaves room for 12 characters:
    // "Digital Out " with its trailing blank and no terminator.
    TP::PutText(cut, 24, QStringLiteral("Digital Out 12345"), 12);
    TP::Put8(cut, 8, kProc);
    TP::Put8(cut, 9, 37);
    TP::Put16(cut, 10, quint16(Conn(37, 1)));
    ASSERT_TRUE(mCache.RewriteProperty(cut));
    VexaSignalRoutingWidget table(&mCache, nullptr, kProc, 8, {});
    // Module 37 has two connections but yields one row, with the label ending where the packet
    // does.
    EXPECT_EQ(Labels(table), QStringList{"Digital Out "});
}

} // namespace
