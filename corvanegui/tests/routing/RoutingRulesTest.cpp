// The routing rules as tables: front-end groups by module label, which
// signals may feed an analog or a digital output, the stream text a default
// must hold, which routable signals are listed for an output's expected
// stream type, and the texts of the list.
#include "VexaPropertyRecords.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalRoutingItem.h"
#include "VexaSignalSet.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Row = VexaSignalRoutingItem;

// Checks the static rule functions of the routing row against value tables, with no widget or
// cache built. Each table pairs a case struct with a parameterized test, and the generator lambda
// passes the case's name through Name to form the test's suffix. Signal builds the metadata in
// memory and varies only label, stream type and flags, so a differing result between rows cannot
// come from another metadata field. The last test calls the entry text rule directly, without a
// table.
std::unique_ptr<VexaSignalMetadata> Signal(const QString& streamLabel, quint8 streamType = Vexa::StreamContinuous,
                                           quint16 streamFlags = 0)
{
    return std::make_unique<VexaSignalMetadata>(0x01020300u, 0x01010010u, 2, QString(), 1, streamType, streamLabel,
                                                QString(), QString(), streamLabel, QString(), false, false, true,
                                                streamFlags, 0.0f, 0.0f, 1.0f);
}

// Test name suffixes may hold only ASCII letters, digits and underscores, so "elec1 (raw)" would
// become "elec1__raw_". Suffixes must also be unique within one instantiation: two case names that
// differ only in punctuation or spaces would collide.
std::string Name(const char* name)
{
    std::string s(name);
    for (char& c : s) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return s;
}

// ---- Groups ----

struct GroupCase
{
    const char* name;
    const char* moduleLabel;
    Row::SourceGroup group;
};

// Empty on purpose: the base class supplies GetParam, and the class name ties the test body to its
// instantiation below.
class Groups : public ::testing::TestWithParam<GroupCase>
{
};

TEST_P(Groups, ModuleLabelNamesTheGroup)
{
    EXPECT_EQ(Row::GroupOfModule(QLatin1String(GetParam().moduleLabel)), GetParam().group);
}

// Pins that letter case is ignored ("GARRIT3+STIM FRONT END" still gives the electrode group),
// that a label naming both analog and digital io lands in the digital group, and that an unmatched
// or empty label gives NoGroup.
INSTANTIATE_TEST_SUITE_P(
    Labels, Groups,
    ::testing::Values(GroupCase{"garrit2 stim", "garrit2+stim front end", Row::ElectrodeFrontEnd},
                      GroupCase{"any case", "GARRIT3+STIM FRONT END", Row::ElectrodeFrontEnd},
                      GroupCase{"eeg", "EEG+tES stim front end", Row::ElectrodeFrontEnd},
                      GroupCase{"surface", "oskel S2 front end", Row::SurfaceFrontEnd},
                      GroupCase{"emg", "EMG v2 front end", Row::EmgFrontEnd},
                      GroupCase{"wireless", "vond-32 front end", Row::WirelessFrontEnd},
                      GroupCase{"analog io", "analog IO front end", Row::AnalogIoFrontEnd},
                      GroupCase{"combined io is digital", "analog+digital io front end", Row::DigitalIoFrontEnd},
                      GroupCase{"processing module", "vuriz processing", Row::NoGroup},
                      GroupCase{"empty", "", Row::NoGroup}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return Name(info.param.name); });

// ---- Routable signals ----

struct RoutableCase
{
    const char* name;
    Row::SourceGroup group;
    const char* channel;
    const char* stream;
    // Handed unchanged to the metadata as its stream flags.
    quint16 flags;
    // The two expectations are adjacent bools, analog first; swapping them in a row still
    // compiles.
    bool analog;
    bool digital;
};

class Routable : public ::testing::TestWithParam<RoutableCase>
{
};

TEST_P(Routable, ByGroupChannelAndOutputType)
{
    const RoutableCase& c = GetParam();
    // The stream type stays continuous even for rows labelled "Spike" or "Digital Events", so
    // these results rest on group, channel, label and flags alone.
    const auto signal = Signal(QLatin1String(c.stream), Vexa::StreamContinuous, c.flags);
    EXPECT_EQ(Row::IsRoutable(*signal, c.group, QLatin1String(c.channel), Row::AnalogOutput), c.analog);
    EXPECT_EQ(Row::IsRoutable(*signal, c.group, QLatin1String(c.channel), Row::DigitalOutput), c.digital);
}

// Rows differ in one respect where possible. "Spike" on "elec1" is refused for analog in the
// electrode group, yet allowed on "aux 1" and for NoGroup, so the refusal needs both the group and
// the channel. The inactive rows show that the flag overrides a group that otherwise permits
// everything, while the hidden flag changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Matrix, Routable,
    ::testing::Values(
        RoutableCase{"elec spike only digital", Row::ElectrodeFrontEnd, "elec1", "Spike", 0, false, true},
        RoutableCase{"elec spike any case", Row::ElectrodeFrontEnd, "ELEC7", "spike", 0, false, true},
        RoutableCase{"elec preview both", Row::ElectrodeFrontEnd, "elec1", "SpkPreview", 0, true, true},
        RoutableCase{"elec raw both", Row::ElectrodeFrontEnd, "elec1", "raw", 0, true, true},
        RoutableCase{"accel only analog", Row::ElectrodeFrontEnd, "ACCEL x", "Accel", 0, true, false},
        RoutableCase{"other channel both", Row::ElectrodeFrontEnd, "aux 1", "Spike", 0, true, true},
        RoutableCase{"surface only analog", Row::SurfaceFrontEnd, "oskel 3", "LFP", 0, true, false},
        RoutableCase{"emg only analog", Row::EmgFrontEnd, "emg 2", "Hi-Res", 0, true, false},
        RoutableCase{"wireless only analog", Row::WirelessFrontEnd, "elec1", "Spike", 0, true, false},
        RoutableCase{"analog io both", Row::AnalogIoFrontEnd, "Analog In 1", "Analog (30k)", 0, true, true},
        RoutableCase{"digital io both", Row::DigitalIoFrontEnd, "Digital In 1", "Digital Events", 0, true, true},
        RoutableCase{"no group both", Row::NoGroup, "elec1", "Spike", 0, true, true},
        RoutableCase{"inactive never", Row::NoGroup, "elec1", "raw", VEXA_FLAG_INACTIVE, false, false},
        RoutableCase{"inactive elec never", Row::ElectrodeFrontEnd, "elec1", "Spike", 0x000C, false, false},
        RoutableCase{"hidden is routable", Row::NoGroup, "elec1", "LFP", VEXA_FLAG_HIDDEN, true, true}),
    [](const ::testing::TestParamInfo<RoutableCase>& info) { return Name(info.param.name); });

// ---- Default target ----

struct DefaultCase
{
    const char* name;
    Row::SourceGroup group;
    const char* channel;
    Row::OutputType type;
    // Stream label expected as the default; an empty text means that no default applies.
    const char* target;
};

class Defaults : public ::testing::TestWithParam<DefaultCase>
{
};

TEST_P(Defaults, TargetTextByGroupAndChannel)
{
    const DefaultCase& c = GetParam();
    EXPECT_EQ(Row::DefaultTarget(c.group, QLatin1String(c.channel), c.type), QLatin1String(c.target));
}

// Letter case is treated unevenly here, and the rows hold it that way: "Elec12", "OSKEL 1" and
// "Emg 4" find their default, but "Accel x" finds none while "accel x" gives "Accel". Routability
// differs, since "ACCEL x" is still limited to analog there. For electrode channels the output
// type picks the text: "SpkPreview" for analog, "Spike" for digital.
INSTANTIATE_TEST_SUITE_P(
    Table, Defaults,
    ::testing::Values(
        DefaultCase{"elec analog preview", Row::ElectrodeFrontEnd, "elec12", Row::AnalogOutput, "SpkPreview"},
        DefaultCase{"elec digital spike", Row::ElectrodeFrontEnd, "Elec12", Row::DigitalOutput, "Spike"},
        DefaultCase{"accel", Row::ElectrodeFrontEnd, "accel x", Row::AnalogOutput, "Accel"},
        DefaultCase{"accel only in that case", Row::ElectrodeFrontEnd, "Accel x", Row::AnalogOutput, ""},
        DefaultCase{"other electrode channel", Row::ElectrodeFrontEnd, "aux 1", Row::AnalogOutput, ""},
        DefaultCase{"surface", Row::SurfaceFrontEnd, "OSKEL 1", Row::AnalogOutput, "LFP"},
        DefaultCase{"surface other", Row::SurfaceFrontEnd, "ref", Row::AnalogOutput, ""},
        DefaultCase{"emg", Row::EmgFrontEnd, "Emg 4", Row::AnalogOutput, "Hi-Res"},
        DefaultCase{"analog in", Row::AnalogIoFrontEnd, "analog in 3", Row::AnalogOutput, "Analog (30k)"},
        DefaultCase{"analog io audio in", Row::AnalogIoFrontEnd, "Audio In 1", Row::DigitalOutput, "Analog (30k)"},
        DefaultCase{"digital io analog in", Row::DigitalIoFrontEnd, "Analog In grp 2", Row::AnalogOutput,
                    "Digital Events"},
        DefaultCase{"digital in has no rule", Row::DigitalIoFrontEnd, "Digital In 1", Row::DigitalOutput, ""},
        DefaultCase{"wireless has no rule", Row::WirelessFrontEnd, "elec1", Row::AnalogOutput, ""},
        DefaultCase{"no group", Row::NoGroup, "elec1", Row::AnalogOutput, ""}),
    [](const ::testing::TestParamInfo<DefaultCase>& info) { return Name(info.param.name); });

// ---- Listing ----

struct ListCase
{
    const char* name;
    quint8 streamType;
    const char* stream;
    // Passed in by the caller, so publication can be varied without a cache.
    bool published;
    // The stream type number the output expects, not the type of the signal itself.
    quint8 expected;
    bool listed;
};

class Listing : public ::testing::TestWithParam<ListCase>
{
};

TEST_P(Listing, ByExpectedTypeAndPublication)
{
    const ListCase& c = GetParam();
    // The temporary metadata lives until the end of the full expression, so the reference stays
    // valid throughout the call.
    EXPECT_EQ(Row::IsListed(*Signal(QLatin1String(c.stream), c.streamType), c.expected, c.published), c.listed);
}

// Expected type 1 accepts continuous and float streams, 2 accepts spike, digital and legacy event
// streams, and 0 and 3 accept nothing. An unpublished signal is dropped unless its label is a raw
// one: "LFP" goes, "raw" and "Raw Signal" stay. That exception does not bypass the type check, as
// the unpublished "raw" of spike type is still refused for 1.
INSTANTIATE_TEST_SUITE_P(
    Table, Listing,
    ::testing::Values(ListCase{"continuous for 1", Vexa::StreamContinuous, "LFP", true, 1, true},
                      ListCase{"float for 1", Vexa::StreamFloat, "LFP", true, 1, true},
                      ListCase{"spike not for 1", Vexa::StreamSpike, "Spike", true, 1, false},
                      ListCase{"spike for 2", Vexa::StreamSpike, "Spike", true, 2, true},
                      ListCase{"digital for 2", Vexa::StreamDigital, "Digital Events", true, 2, true},
                      ListCase{"nev legacy for 2", Vexa::StreamNevLegacy, "Digital Events", true, 2, true},
                      ListCase{"continuous not for 2", Vexa::StreamContinuous, "LFP", true, 2, false},
                      ListCase{"nothing for 3", Vexa::StreamContinuous, "LFP", true, 3, false},
                      ListCase{"nothing for 0", Vexa::StreamSpike, "Spike", true, 0, false},
                      ListCase{"unpublished", Vexa::StreamContinuous, "LFP", false, 1, false},
                      ListCase{"unpublished raw", Vexa::StreamContinuous, "raw", false, 1, true},
                      ListCase{"unpublished Raw Signal", Vexa::StreamContinuous, "Raw Signal", false, 1, true},
                      ListCase{"raw of the wrong type", Vexa::StreamSpike, "raw", false, 1, false}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return Name(info.param.name); });

// Renaming compares the label exactly, unlike the routability rule, which treats "spike" and
// "Spike" alike. Any other label, including one with digits and brackets, must come back
// unchanged.
TEST(EntryText, PreviewAndSpikeRenamedInThatCaseOnly)
{
    EXPECT_EQ(Row::EntryText(*Signal("SpkPreview")), "Spike Filtered");
    EXPECT_EQ(Row::EntryText(*Signal("Spike")), "Spike Events");
    EXPECT_EQ(Row::EntryText(*Signal("spike")), "spike");
    EXPECT_EQ(Row::EntryText(*Signal("LFP")), "LFP");
    EXPECT_EQ(Row::EntryText(*Signal("Analog (30k)")), "Analog (30k)");
}

} // namespace
