// StimChannel: pins of the full model's front ends become addresses, pins
// that cannot stimulate and properties that do not exist are refused, and
// address texts read field by field.
#include "StimTestSupport.h"

#include "CorvaneException.h"
#include "LogCapture.h"
#include "StimChannel.h"

using namespace StimTest;

namespace {

// The index counts from 0, so phys[4] is pin 5. The lookup uses the unedited full model, and its
// result also serves for networks built from edited copies.
quint32 PhysGuid(quint8 module, int index)
{
    const SimModuleDef* m = FullModel().Processor(1)->Module(module);
    return SimModel::Guid(1, module, m->names.value(QStringLiteral("phys[%1]").arg(index)));
}

// The messages of the exception the construction throws; empty when none.
template <typename Make>
QStringList Refusal(Make make)
{
    try {
        make();
    } catch (const CorvaneException& e) {
        // The location goes last, so comparing the whole list also checks which constructor threw.
        // Callers using value(0) look at the first message only, and get an empty string if
        // nothing was thrown.
        return e.Messages() << e.Location();
    }
    return {};
}

} // namespace

TEST(StimChannel, StimulatingPinGivesItsAddress)
{
    struct Row
    {
        quint8 module;
        int index;
        unsigned int address;
        const char* label;
    };
    // Modules 1, 3 and 7 are the front ends at A.1, A.2 and B.2. The index counts from 0 but the
    // pin in the address from 1: module 7 with index 31 is 1.B.2.32.
    const Row rows[] = {{1, 4, kExample, "1.A.1.5"},
                        {1, 0, Chan(0, 0, 1), "1.A.1.1"},
                        {7, 31, Chan(1, 1, 32), "1.B.2.32"},
                        {3, 9, Chan(0, 1, 10), "1.A.2.10"}};
    for (const Row& row : rows) {
        StimChannel channel(FullNetwork(), PhysGuid(row.module, row.index));
        EXPECT_EQ(channel.Address(), row.address) << row.label;
        EXPECT_EQ(channel.Label(), QLatin1String(row.label));
        // The address holds the slot from 0, in its second lowest byte, while Slot() and the label
        // count from 1. The pin counts from 1 in both.
        EXPECT_EQ(channel.Slot(), int((row.address >> 8) & 0xFF) + 1);
        EXPECT_EQ(channel.Pin(), int(row.address & 0xFF));
        // Front ends have odd module numbers and 32 pins each, so electrodes number on across
        // them: module 7, index 31 gives 3 * 32 + 31 + 1 = elec128.
        EXPECT_EQ(channel.UserLabel(), QStringLiteral("elec%1").arg((row.module - 1) / 2 * 32 + row.index + 1));
    }

    // Copies keep the cache and the address only.
    StimChannel original(FullNetwork(), PhysGuid(1, 4));
    StimChannel copy(original);
    EXPECT_EQ(copy.Address(), kExample);
    EXPECT_EQ(copy.UserLabel(), QString());
    // Starts with another address, so that the check below proves the assignment replaced it.
    StimChannel assigned(FullNetwork(), QStringLiteral("1.B.2.3"));
    assigned = original;
    EXPECT_EQ(assigned.Address(), kExample);
}

TEST(StimChannel, PinsThatCannotStimulateAreRefused)
{
    // Has to exist before the first refusal, because the message is expected in the log as well as
    // in the exception.
    LogCapture log;
    const QString fromGuid =
        QStringLiteral("StimChannel::StimChannel(VexaCache *, quint32, QObject *, QMap<QString, QVariant>)");

    // An analog input: the message names that pin by its own address.
    const quint32 analog = PhysGuid(33, 2);
    EXPECT_EQ(Refusal([&] { StimChannel(FullNetwork(), analog); }),
              (QStringList{QStringLiteral("Pin 1.Analog.1.3-Analog In 3 is not a stim channel"), fromGuid}));
    EXPECT_TRUE(log.Has("Pin 1.Analog.1.3-Analog In 3 is not a stim channel"));

    // The module exists but the property does not; below, the module itself is missing. Both give
    // the same message, with the GUID in decimal.
    const quint32 missing = SimModel::Guid(1, 1, 0xFFF0);
    EXPECT_EQ(Refusal([&] { StimChannel(FullNetwork(), missing); }),
              (QStringList{QStringLiteral("Property GUID arg [%1] was invalid").arg(missing), fromGuid}));
    const quint32 noModule = SimModel::Guid(1, 99, 40);
    EXPECT_EQ(Refusal([&] { StimChannel(FullNetwork(), noModule); }).value(0),
              QStringLiteral("Property GUID arg [%1] was invalid").arg(noModule));

    // A stimulating front end's pin whose stimulation entry has no packet.
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("full"));
    SimModuleDef* m1 = model->Processor(1)->Module(1);
    // Only this pin's entry is emptied. The front end can still stimulate, as the neighbouring pin
    // shows at the end.
    m1->props[m1->names.value(QStringLiteral("stim[4]"))].clear();
    auto edited = Network(*model);
    EXPECT_EQ(Refusal([&] { StimChannel(edited.get(), PhysGuid(1, 4)); }).value(0),
              QStringLiteral("Pin 1.A.1.5-elec5 is not a stim channel"));
    EXPECT_NO_THROW(StimChannel(edited.get(), PhysGuid(1, 5)));
}

struct AddressRow
{
    const char* name;
    const char* text;
    // 0 stands for a text that gives no address.
    quint32 address;
};

class StimChannelAddressText : public testing::TestWithParam<AddressRow>
{
};

TEST_P(StimChannelAddressText, Reads)
{
    const AddressRow& row = GetParam();
    const QString text = QString::fromLatin1(row.text);
    // The static call reports a bad text by returning 0, while the constructor throws for the same
    // text, so callers of the static call must test for 0 themselves.
    EXPECT_EQ(StimChannel::Address(text), row.address);
    if (row.address) {
        StimChannel channel(FullNetwork(), text);
        EXPECT_EQ(channel.Address(), row.address);
        EXPECT_EQ(channel.UserLabel(), QString());
    } else {
        EXPECT_EQ(Refusal([&] { StimChannel(FullNetwork(), text); }),
                  (QStringList{QStringLiteral("Address arg [%1] is invalid").arg(text),
                               QStringLiteral("StimChannel::StimChannel(VexaCache *, QString, QObject *, "
                                              "QMap<QString, QVariant>)")}));
    }
}

// From the top, the bytes are processor, port from 0, slot from 0 and pin from 1: 2.D.3.16 gives
// 02, 03, 02 and 10 hex. A field that cannot be read becomes 0 and does not spoil the others, so
// 1.Z.y.7 still yields an address, and only when all four fail is the result 0. Slot 0 is one
// below the first and becomes FF. Any count of fields other than four gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, StimChannelAddressText,
    testing::Values(AddressRow{"first_pin", "1.A.1.1", 0x01000001u}, AddressRow{"port_d", "2.D.3.16", 0x02030210u},
                    AddressRow{"three_fields", "1.A.1", 0u}, AddressRow{"empty", "", 0u},
                    AddressRow{"nothing_reads", "x.Z.y.z", 0u},
                    AddressRow{"unreadable_port_and_slot", "1.Z.y.7", 0x01000007u},
                    AddressRow{"slot_zero_wraps", "1.B.0.2", 0x0101FF02u},
                    AddressRow{"five_fields", "1.A.1.1.1", 0u}),
    [](const testing::TestParamInfo<AddressRow>& info) { return info.param.name; });
