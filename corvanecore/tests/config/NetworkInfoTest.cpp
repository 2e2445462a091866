// The instrument network information view: impedance capability by front-
// end model with its hardware and firmware gates, on one hand-made front
// end each; every other query as a table over the full model, edited so
// that one module is relabelled, one front end repeats a pin index and one
// module's first channel sits on another front end.
#include "LookupTestSupport.h"
#include "QSNetworkInfo.h"
#include "VexaCatalogFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Packs one byte each of processor, port, slot and pin, from the highest byte down. Addr(0, 1, 9)
// is 0x01000109, which Addresses prints as 1.0.1.9. The defaults are pin 0 and processor 1, so a
// row that asks about a whole front end gives just port and slot. Ports and slots count from 0
// here: port B, slot 2 is Addr(1, 1).
quint32 Addr(quint8 port, quint8 slot, quint8 pin = 0, quint8 proc = 1)
{
    // Each byte is widened to an unsigned 32-bit value before the shift. A quint8 would otherwise
    // be promoted to a signed int, and a processor of 128 or more shifted by 24 would not fit.
    return quint32(proc) << 24 | quint32(port) << 16 | quint32(slot) << 8 | pin;
}

// One front end and the answer it must give. The rows differ in the module label, the hardware
// version and the presence of the control, which are the three inputs of the decision.
struct ImpedanceRow
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // The full module label, as the module descriptor carries it. It is matched with its case:
    // "Garrit2 front end" is not taken for "garrit2 front end".
    const char* label;
    // Part number, then "v", the hardware revision, a dot and the firmware revision.
    // "K70122-0001v2.1" is hardware 2 with firmware 1. Text without the "v" part has no readable
    // revisions and the expected answer is then false.
    const char* hardwareVersion;
    bool control;  // the module has an "Impedance Control" property
    bool expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type. Failures then show the row's name instead of a dump of its bytes.
void PrintTo(const ImpedanceRow& row, std::ostream* os)
{
    *os << row.name;
}

// Holds no state: the test body builds a new cache for each row, so one row's module cannot
// influence another.
class HasImpedance : public ::testing::TestWithParam<ImpedanceRow>
{
};

} // namespace

// Builds a processor with module 0 and one front end made from the row, then asks about that front
// end at two pins, about an empty slot and about a processor that does not exist.
TEST_P(HasImpedance, Table)
{
    const ImpedanceRow& row = GetParam();
    VexaCatalogFixture cache;
    QString error;
    // The modules are asserted, not expected, because a query over a catalog that did not load
    // would fail for a reason that has nothing to do with the row.
    ASSERT_TRUE(cache.AddModule(1, 0, Module0(QStringLiteral("K70110-00042"), 1), &error)) << error.toStdString();
    ModuleMaker fe(QString::fromLatin1(row.label), QString::fromLatin1(row.hardwareVersion), 1);
    // Both channels sit on port 0, slot 0. That makes Addr(0, 0) this front end and leaves Addr(0,
    // 1) empty for the negative check below.
    fe.Block(Vexa::TypePhysicalChannelDesc, QStringLiteral("Physical Descriptor Block"),
             {PhysChan(QStringLiteral("e1"), 0, 0, 0), PhysChan(QStringLiteral("e2"), 0, 0, 1)});
    if (row.control) {
        // The descriptor refers to the property that comes right after it. Next() is the id the
        // descriptor itself will get, so the value's id is one more: with Next() at 4, the
        // descriptor is 4 and refers to 5. Putting another property between the two lines would
        // break the reference.
        fe.Single(Scope(Vexa::TypeInt, quint16(fe.Next() + 1), QStringLiteral("Impedance Control")));
        fe.Single(TP::Int(0));
    }
    // The id given to Build has to agree with the module id given to AddModule, here 1 in both.
    ASSERT_TRUE(cache.AddModule(1, 1, fe.Build(1), &error)) << error.toStdString();

    QSNetworkInfo info(&cache);
    EXPECT_EQ(info.HasImpedance(Addr(0, 0)), row.expected);
    // The hand-made front end has just two channels, so pin 7 is not among them. The answer still
    // holds, because the pin byte plays no part in finding the front end.
    EXPECT_EQ(info.HasImpedance(Addr(0, 0, 7)), row.expected);  // any pin of it
    // These two stay false in the rows that expect true as well: a capable front end must not
    // answer for a neighbouring slot or for another processor.
    EXPECT_FALSE(info.HasImpedance(Addr(0, 1)));
    EXPECT_FALSE(info.HasImpedance(Addr(0, 0, 0, 2)));
}

// The first block keeps one version, v3.17, so that just the label varies. It also shows that
// revisions compare as numbers: firmware 17 passes the garrit gate of 3.2, although "17" sorts
// before "2" as text. In the gate rows the hardware revision counts first. For garrit, 4.0 passes
// despite firmware 0, 2.9 fails despite firmware 9, and the firmware decides at hardware 3, where
// 3.1 fails and 3.2 passes.
INSTANTIATE_TEST_SUITE_P(
    Rows, HasImpedance,
    ::testing::Values(
        ImpedanceRow{"garrit2", "garrit2 front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"tovik", "tovik front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"tovik2", "tovik2 front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"tovik2_HV", "tovik2 HV front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"tovik2_stim", "tovik2+stim front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"tovik2_stim_HC", "tovik2+stim HC front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"garrit2_HV", "garrit2 HV front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"garrit2_stim", "garrit2+stim front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"garrit2_stim_HC", "garrit2+stim HC front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"ulmo16_HV", "ulmo-16 HV front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"ulmo16_stim", "ulmo-16+stim front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"ulmo32", "ulmo-32 front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"ulmo32_HV", "ulmo-32 HV front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"ulmo32_stim", "ulmo-32+stim front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"vond32", "vond-32 front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"EEG", "EEG front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"sorvel", "sorvel front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"sorvel_stim", "sorvel+stim front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"sorvel2_stim", "sorvel2+stim front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"EEG_tES", "EEG+tES stim front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"garrit3_stim", "garrit3+stim front end", "K70116-0101v3.17", true, true},
        ImpedanceRow{"garrit", "garrit front end", "K70116-0101v3.17", true, true},
        // The revision gates of the two older models.
        ImpedanceRow{"tovik_hw2_fw1", "tovik front end", "K70122-0001v2.1", true, false},
        ImpedanceRow{"tovik_hw2_fw2", "tovik front end", "K70122-0001v2.2", true, true},
        ImpedanceRow{"tovik_hw1_fw9", "tovik front end", "K70122-0001v1.9", true, false},
        ImpedanceRow{"garrit_hw3_fw1", "garrit front end", "K70116-0001v3.1", true, false},
        ImpedanceRow{"garrit_hw3_fw2", "garrit front end", "K70116-0001v3.2", true, true},
        ImpedanceRow{"garrit_hw4_fw0", "garrit front end", "K70116-0001v4.0", true, true},
        ImpedanceRow{"garrit_hw2_fw9", "garrit front end", "K70116-0001v2.9", true, false},
        // No control property, unreadable revisions, a model that has none.
        ImpedanceRow{"no_impedance_control", "garrit2 front end", "K70116-0101v3.17", false, false},
        ImpedanceRow{"revisions_unreadable", "garrit2 front end", "K70116-0101", true, false},
        ImpedanceRow{"model_without_impedance", "oskel D front end", "K70116-0101v3.17", true, false},
        ImpedanceRow{"label_in_another_case", "Garrit2 front end", "K70116-0101v3.17", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

QString Addresses(const QList<quint32>& list)
{
    QStringList parts;
    for (quint32 a : list)
        parts << QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xFF).arg((a >> 8) & 0xFF).arg(a & 0xFF);
    return parts.join(QLatin1Char(' '));
}

QString Pins(quint8 port, quint8 slot, QList<int> pins)
{
    QList<quint32> list;
    for (int pin : pins)
        list << Addr(port, slot, quint8(pin));
    return Addresses(list);
}

// Both ends are included. Range(1, 5) + Range(7, 32) is therefore the 31 pins that remain when pin
// 6 is missing; a last value below the first gives an empty list.
QList<int> Range(int first, int last)
{
    QList<int> list;
    for (int i = first; i <= last; ++i)
        list << i;
    return list;
}

// For results whose order a row should not depend on. The list is taken by value, so sorting
// leaves the caller's list alone, and the separator is a bar because labels contain spaces.
QString Sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list.join(QLatin1Char('|'));
}

// Puts a yes or no answer into the text form that the query table compares.
QString Yes(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// A query and the text it must produce. Having text as the common result lets one table cover
// labels, lists and yes or no answers.
struct QueryRow
{
    const char* name;
    // Stored as a function and run in the test body, because the table is built before the suite
    // has loaded its model and there is nothing to query at that time.
    std::function<QString(const QSNetworkInfo&)> query;
    QString expected;
};

void PrintTo(const QueryRow& row, std::ostream* os)
{
    *os << row.name;
}

// The full model with its edits, loaded once.
class NetworkInfoQueries : public ::testing::TestWithParam<QueryRow>
{
protected:
    // GoogleTest runs this once before the first row. The edits must come before LoadModel, since
    // the cache is filled from the model given to it there.
    static void SetUpTestSuite()
    {
        // The module pointers below lead into this model, which the shared pointer holds for the
        // length of the set-up.
        std::shared_ptr<SimModel> model = VexaCatalogFixture::EditableModel(QStringLiteral("full"));
        SimProcessorDef* proc = model->Processor(1);
        // Module 3 becomes a plain "tovik2 front end".
        TP::PutText(proc->Module(3)->props[0], AT(VexaModuleDesc, moduleLabel),
                    QStringLiteral("tovik2 front end").leftJustified(kVexaLabelLen, QChar(0)), kVexaLabelLen);
        // Module 1 (port A, slot 1) reports pin index 4 twice: pin 6 has gone.
        SimModuleDef* m1 = proc->Module(1);
        // Names count from 0, so phys[5] is the sixth channel. Pin numbers are the index plus 1:
        // index 4 is pin 5, which now appears twice, while index 5, pin 6, is no longer reported.
        TP::Put16(m1->props[m1->names.value(QStringLiteral("phys[5]"))], AT(VexaPhysicalChannelDesc, pinIndex), 4);
        // Module 5's first channel sits on port B slot 2, where module 7 is.
        SimModuleDef* m5 = proc->Module(5);
        // Index 1 is slot 2. Just the first channel moves; the module's other channels stay at
        // port B, slot 1. The module can thus be found at both places by queries that look at all
        // channels, but at slot 2 alone by queries that go by the first channel.
        TP::Put8(m5->props[m5->names.value(QStringLiteral("phys[0]"))], AT(VexaPhysicalChannelDesc, frontEndIndex), 1);
        // Module 1's impedance control is unavailable (its descriptor inactive).
        for (QByteArray& pkt : m1->props)
            if (uint8_t(pkt[13]) == Vexa::TypeModuleScopePropertyDesc
                && QByteArray(pkt.constData() + 24).startsWith("Impedance Control"))
                TP::Put16(pkt, 14, 0x0004);
        sCache = new VexaCatalogFixture;
        QString error;
        ASSERT_TRUE(sCache->LoadModel(*model, &error)) << error.toStdString();
        // The view works on the cache given here, so the cache has to outlive it.
        sInfo = new QSNetworkInfo(sCache);
    }
    static void TearDownTestSuite()
    {
        // The view goes first, as it refers to the cache.
        delete sInfo;
        delete sCache;
    }

    // Shared by all rows. The queries take the view by const reference, so rows can run in any
    // order or singly.
    static VexaCatalogFixture* sCache;
    static QSNetworkInfo* sInfo;
};

// Null until the set-up has run; static members of this kind need a definition outside the class.
VexaCatalogFixture* NetworkInfoQueries::sCache = nullptr;
QSNetworkInfo* NetworkInfoQueries::sInfo = nullptr;

using I = const QSNetworkInfo&;

} // namespace

TEST_P(NetworkInfoQueries, Table)
{
    // Both sides are compared as std::string, which GoogleTest prints as readable text when they
    // differ.
    const QueryRow& row = GetParam();
    EXPECT_EQ(row.query(*sInfo).toStdString(), row.expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NetworkInfoQueries,
    ::testing::Values(
        QueryRow{"instruments",
                 [](I i) {
                     // The ids are 8-bit values; QString::number writes them as decimal numbers,
                     // not as characters.
                     QStringList ids;
                     for (quint8 id : i.Instruments())
                         ids << QString::number(id);
                     return ids.join(QLatin1Char(' '));
                 },
                 "1"},
        QueryRow{"instrument_label", [](I i) { return i.InstrumentLabel(1); }, "OPX 128"},
        QueryRow{"instrument_label_absent_processor", [](I i) { return i.InstrumentLabel(9); }, ""},
        QueryRow{"port_labels", [](I i) { return i.PortLabels(1).join(QLatin1Char('|')); }, "A|B|Digital|Analog"},
        QueryRow{"port_labels_absent_processor", [](I i) { return i.PortLabels(9).join(QLatin1Char('|')); }, ""},
        QueryRow{"ports",
                 [](I i) {
                     QStringList ports;
                     for (int port : i.Ports(1))
                         ports << QString::number(port);
                     return ports.join(QLatin1Char(' '));
                 },
                 "0 1"},
        QueryRow{"port_label", [](I i) { return i.PortLabel(1, 1); }, "B"},
        // The label list names port 2, but the processor has no such port.
        QueryRow{"port_label_port_the_processor_lacks", [](I i) { return i.PortLabel(1, 2); }, ""},
        QueryRow{"port_label_negative_port", [](I i) { return i.PortLabel(1, -1); }, ""},
        QueryRow{"port_label_absent_processor", [](I i) { return i.PortLabel(9, 0); }, ""},
        QueryRow{"front_ends_any_port", [](I i) { return Addresses(i.FrontEnds(1, -1)); },
                 "1.0.0.0 1.0.1.0 1.1.1.0 1.1.1.0 1.1.3.0 1.0.3.0 1.3.0.0 1.2.0.0"},
        QueryRow{"front_ends_port_A", [](I i) { return Addresses(i.FrontEnds(1, 0)); }, "1.0.0.0 1.0.1.0 1.0.3.0"},
        // Two modules whose first channel on port B is at slot 2; the wireless front end at slot 4.
        QueryRow{"front_ends_port_B", [](I i) { return Addresses(i.FrontEnds(1, 1)); }, "1.1.1.0 1.1.1.0 1.1.3.0"},
        QueryRow{"front_ends_empty_port", [](I i) { return Addresses(i.FrontEnds(1, 5)); }, ""},
        QueryRow{"front_ends_absent_processor", [](I i) { return Addresses(i.FrontEnds(9, -1)); }, ""},
        QueryRow{"front_end_label", [](I i) { return i.FrontEndLabel(Addr(0, 0), false); }, "garrit2+stim front end"},
        QueryRow{"front_end_label_stripped", [](I i) { return i.FrontEndLabel(Addr(0, 1, 3), true); }, "tovik2"},
        QueryRow{"front_end_label_last_module_wins", [](I i) { return i.FrontEndLabel(Addr(1, 1), false); },
                 "garrit3+stim front end"},
        QueryRow{"front_end_label_from_any_channel", [](I i) { return i.FrontEndLabel(Addr(1, 0), false); },
                 "sorvel2+stim front end"},
        QueryRow{"front_end_label_nothing_plugged", [](I i) { return i.FrontEndLabel(Addr(0, 2), false); }, ""},
        QueryRow{"front_end_label_absent_processor", [](I i) { return i.FrontEndLabel(Addr(0, 0, 0, 9), false); },
                 ""},
        QueryRow{"front_end_labels", [](I i) { return i.FrontEndLabels(1, false).join(QLatin1Char('|')); },
                 "garrit2+stim front end|tovik2 front end|sorvel2+stim front end|garrit3+stim front end|"
                 "vond-32 front end|garrit2+stim front end|analog IO front end|digital IO front end"},
        QueryRow{"front_end_labels_stripped", [](I i) { return i.FrontEndLabels(1, true).join(QLatin1Char('|')); },
                 "garrit2+stim|tovik2|sorvel2+stim|garrit3+stim|vond-32|garrit2+stim|analog IO|digital IO"},
        QueryRow{"front_end_labels_absent_processor",
                 [](I i) { return i.FrontEndLabels(9, true).join(QLatin1Char('|')); }, ""},
        QueryRow{"pins", [](I i) { return Addresses(i.Pins(Addr(0, 1, 9))); }, Pins(0, 1, Range(1, 32))},
        QueryRow{"pins_repeated_index_once", [](I i) { return Addresses(i.Pins(Addr(0, 0))); },
                 Pins(0, 0, Range(1, 5) + Range(7, 32))},
        // Module 5 matches first with its one channel there; module 7 is not read.
        QueryRow{"pins_of_the_first_module_only", [](I i) { return Addresses(i.Pins(Addr(1, 1))); },
                 Pins(1, 1, {1})},
        QueryRow{"pins_nothing_plugged", [](I i) { return Addresses(i.Pins(Addr(0, 2))); }, ""},
        QueryRow{"pins_absent_processor", [](I i) { return Addresses(i.Pins(Addr(0, 0, 0, 9))); }, ""},
        QueryRow{"pin_exists", [](I i) { return Yes(i.PinExists(Addr(0, 0, 32))); }, "true"},
        QueryRow{"pin_exists_repeated_index", [](I i) { return Yes(i.PinExists(Addr(0, 0, 5))); }, "true"},
        QueryRow{"pin_exists_lost_pin", [](I i) { return Yes(i.PinExists(Addr(0, 0, 6))); }, "false"},
        QueryRow{"pin_exists_pin_0", [](I i) { return Yes(i.PinExists(Addr(0, 0, 0))); }, "false"},
        QueryRow{"pin_exists_beyond_the_last", [](I i) { return Yes(i.PinExists(Addr(0, 0, 33))); }, "false"},
        QueryRow{"pin_exists_in_a_later_module", [](I i) { return Yes(i.PinExists(Addr(1, 1, 2))); }, "true"},
        QueryRow{"pin_exists_absent_processor", [](I i) { return Yes(i.PinExists(Addr(0, 0, 1, 9))); }, "false"},
        // The model's front ends have no "Impedance Control" property.
        QueryRow{"has_impedance_without_control", [](I i) { return Yes(i.HasImpedance(Addr(0, 0))); }, "false"},
        QueryRow{"has_impedance_with_control", [](I i) { return Yes(i.HasImpedance(Addr(0, 1))); }, "true"},
        QueryRow{"has_impedance_absent_processor", [](I i) { return Yes(i.HasImpedance(Addr(0, 0, 0, 9))); },
                 "false"},
        QueryRow{"front_end_type", [](I i) { return i.FrontEndType(Addr(3, 0)); }, "analog IO front end"},
        // Types go by a module's first channel: module 5's is elsewhere.
        QueryRow{"front_end_type_first_channel_elsewhere", [](I i) { return i.FrontEndType(Addr(1, 0)); },
                 "not found"},
        QueryRow{"front_end_type_nothing_plugged", [](I i) { return i.FrontEndType(Addr(0, 2)); }, "not found"},
        QueryRow{"front_end_type_absent_processor", [](I i) { return i.FrontEndType(Addr(0, 0, 0, 9)); },
                 "not found"},
        QueryRow{"front_end_type_is_present",
                 [](I i) { return Yes(i.FrontEndTypeIsPresent({Addr(0, 3), Addr(0, 1)}, "tovik2 front end")); },
                 "true"},
        QueryRow{"front_end_type_is_present_exact_label",
                 [](I i) { return Yes(i.FrontEndTypeIsPresent({Addr(0, 0)}, "garrit2+stim")); }, "false"},
        QueryRow{"front_end_type_is_present_empty_list",
                 [](I i) { return Yes(i.FrontEndTypeIsPresent({}, "garrit2+stim front end")); }, "false"},
        QueryRow{"front_end_types",
                 [](I i) { return Sorted(i.FrontEndTypes({Addr(0, 1), Addr(0, 0), Addr(0, 0, 4), Addr(0, 3)})); },
                 "garrit2+stim front end|tovik2 front end"},
        QueryRow{"front_end_types_of_no_list", [](I i) { return Sorted(i.FrontEndTypes()); }, ""}),
    [](const auto& info) { return std::string(info.param.name); });
