// Comparison of a saved configuration with the connected one, on documents
// edited from one built from the full model: a table of edits with the
// result code and the records each gives, the instrument-id step, and a
// saved file against the cache.
#include "ConfigTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaNetworkConfigHelper.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using H = VexaNetworkConfigHelper;

namespace {

using Edit = std::function<void(QDomDocument&)>;

// QDom elements are handles onto shared nodes, so although the helpers here return and take them
// by value, an edit made through one changes the document itself. Indexes count from 0 in document
// order.
QDomElement Inst(QDomDocument& doc, int i = 0)
{
    return doc.documentElement().elementsByTagName(QStringLiteral("vexa_instrument")).item(i).toElement();
}

// In the full model, positions 0 to 3 are the units at A,1 (K70116-0101), A,2 (K70122-0102), B,1
// (K70179-0103) and B,2 (K70146-0104). The rows below refer to them by these positions.
QDomElement FrontEnd(QDomDocument& doc, int i, int inst = 0)
{
    return Inst(doc, inst).firstChildElement(QStringLiteral("front_ends")).childNodes().item(i).toElement();
}

// Replaces the content of a child that already exists. With a misspelt name the child is a null
// element and nothing changes, so a row would then compare unedited documents.
void Set(QDomElement parent, const char* name, const QString& text)
{
    QDomElement e = parent.firstChildElement(QString::fromLatin1(name));
    // Clearing repeatedly takes out every old node, so the new text does not end up appended to
    // the old.
    while (e.hasChildNodes())
        e.removeChild(e.firstChild());
    e.appendChild(parent.ownerDocument().createTextNode(text));
}

void Remove(QDomElement parent, const char* name)
{
    parent.removeChild(parent.firstChildElement(QString::fromLatin1(name)));
}

// The edit runs later, when the row's test copies the base document. The capture keeps the name as
// a bare pointer, so it must be a string literal or something else that lives as long; the text is
// a real copy.
Edit SetInst(const char* name, const QString& text)
{
    return [=](QDomDocument& d) { Set(Inst(d), name, text); };
}

Edit SetFe(int fe, const char* name, const QString& text)
{
    return [=](QDomDocument& d) { Set(FrontEnd(d, fe), name, text); };
}

// The order counts, because b sees what a did. A row can thus add a front end and then strip the
// serial number from the last one, or set the firmware before the instrument is duplicated.
Edit Both(Edit a, Edit b)
{
    return [=](QDomDocument& d) {
        a(d);
        b(d);
    };
}

Edit Firmware(const char* text)
{
    return SetInst("firmware_rev", QString::fromLatin1(text));
}

// A copy of front end 0 at another place, with its own serial number.
Edit ExtraFrontEnd(int port, int slot, const char* serial)
{
    // The deep clone brings along the type and the remaining fields of front end 0. It is appended
    // at the end, so the positions of the existing front ends stay as they were.
    return [=](QDomDocument& d) {
        QDomElement fe = FrontEnd(d, 0).cloneNode(true).toElement();
        Inst(d).firstChildElement(QStringLiteral("front_ends")).appendChild(fe);
        Set(fe, "port", QString::number(port));
        Set(fe, "slot", QString::number(slot));
        Set(fe, "serial_no", QString::fromLatin1(serial));
    };
}

Edit RemoveFe(int fe)
{
    // The front ends after the removed one move down a position, which matters to any edit that
    // runs after this in Both.
    return [=](QDomDocument& d) { FrontEnd(d, fe).parentNode().removeChild(FrontEnd(d, fe)); };
}

// A second instrument, a copy of the first with another id.
Edit SecondInstrument()
{
    return [](QDomDocument& d) {
        // The copy keeps the serial numbers, firmware and front ends as they are at this moment.
        // Edits placed before this one therefore reach both instruments, while SetInst and SetFe
        // placed after it change just the first.
        QDomElement copy = Inst(d).cloneNode(true).toElement();
        d.documentElement().appendChild(copy);
        Set(copy, "vexa_id", QStringLiteral("2"));
    };
}

const Edit kNone = [](QDomDocument&) {};

struct CompareRow
{
    const char* name;
    Edit saved;
    Edit connected;
    // As the rows show: 0 when everything saved is there, even with extra front ends; 1 for
    // another unit or part number of the same model or type; 2 when replaced front ends keep their
    // part numbers; 5 for a different model, type, place or set; 7 for firmware 1.4 against 1.6; 8
    // for other changes in the first two firmware numbers; 9 when a needed document or field is
    // missing.
    int code;
    // Each record is port, slot, saved serial number, connected serial number. Ports 1 to 4 appear
    // as A to D; other values, such as 0, 7 or 9, stay numbers.
    QStringList errors;
    // Each record is port, slot, serial number and type of a front end that is connected but was
    // not saved. Such a record alone leaves the code at 0.
    QStringList warnings;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CompareRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const CompareRow& row, std::ostream* os)
{
    *os << row.name;
}

// The document of the full model, built once; each row edits copies.
class CompareTable : public ::testing::TestWithParam<CompareRow>
{
protected:
    static void SetUpTestSuite()
    {
        // The fixture and the document are built once for the suite because the rows work on
        // copies. The document belongs to the test and is deleted in TearDownTestSuite.
        sModel = new VexaCatalogFixture;
        ASSERT_TRUE(sModel->LoadModel(QStringLiteral("full")));
        sBase = H::DomFromCurrent(sModel, nullptr);
        ASSERT_TRUE(sBase);
    }
    static void TearDownTestSuite()
    {
        // If the setup stopped at a failed assertion, sBase is still null and deleting it does
        // nothing.
        delete sBase;
        delete sModel;
    }
    static QDomDocument Copy(const Edit& edit)
    {
        // Copying a QDomDocument object would share its nodes, so the edit of one row would leak
        // into the next. The deep clone gives each side of each row its own tree.
        QDomDocument doc = sBase->cloneNode(true).toDocument();
        edit(doc);
        return doc;
    }

    static VexaCatalogFixture* sModel;
    static QDomDocument* sBase;
};

VexaCatalogFixture* CompareTable::sModel = nullptr;
QDomDocument* CompareTable::sBase = nullptr;

} // namespace

TEST_P(CompareTable, Codes)
{
    const CompareRow& row = GetParam();
    QDomDocument saved = Copy(row.saved);
    QDomDocument connected = Copy(row.connected);
    // The texts are taken before the comparison and checked again at the end, since Compare gets
    // pointers that would let it change the caller's documents.
    const QString savedText = saved.toString();
    const QString connectedText = connected.toString();

    // The lists start with an entry so that the test notices if Compare clears them. It has to
    // append its records after what the caller already holds.
    QStringList errors{QStringLiteral("earlier")};
    QStringList warnings{QStringLiteral("earlier")};
    EXPECT_EQ(H::Compare(&saved, &connected, &errors, &warnings), row.code);
    EXPECT_EQ(errors, QStringList{QStringLiteral("earlier")} + row.errors);
    EXPECT_EQ(warnings, QStringList{QStringLiteral("earlier")} + row.warnings);
    // Without lists: the same code.
    EXPECT_EQ(H::Compare(&saved, &connected, nullptr, nullptr), row.code);
    EXPECT_EQ(saved.toString(), savedText);
    EXPECT_EQ(connected.toString(), connectedText);
}

// The second field edits the saved document and the third the connected one. A part number is the
// serial number up to the dash, so K70116-0101 and K70116-0999 share one while K79999-0101 has
// another. The row names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, CompareTable,
    ::testing::Values(
        CompareRow{"unchanged", kNone, kNone, 0, {}, {}},
        CompareRow{"front_end_unit_replaced_same_part_number", kNone, SetFe(0, "serial_no", "K70116-0999"), 2,
                   {"A,1,K70116-0101,K70116-0999"}, {}},
        CompareRow{"two_units_replaced_same_part_numbers", kNone,
                   Both(SetFe(0, "serial_no", "K70116-0999"), SetFe(3, "serial_no", "K70146-0777")), 2,
                   {"A,1,K70116-0101,K70116-0999", "B,2,K70146-0104,K70146-0777"}, {}},
        CompareRow{"front_end_of_another_part_number_same_type", kNone, SetFe(0, "serial_no", "K79999-0101"), 1,
                   {}, {}},
        // The part-number walk stops at the first other part number.
        CompareRow{"other_part_number_then_same_part_number", kNone,
                   Both(SetFe(0, "serial_no", "K79999-0101"), SetFe(1, "serial_no", "K70122-0999")), 1, {}, {}},
        CompareRow{"serial_without_dash_is_its_own_part_number", SetFe(0, "serial_no", "SERIAL"),
                   SetFe(0, "serial_no", "SERIAL2"), 1, {}, {}},
        CompareRow{"front_end_of_another_type", kNone,
                   Both(SetFe(0, "type", "tovik2"), SetFe(0, "serial_no", "K70122-0555")), 5, {}, {}},
        // A serial number names one unit, of one type.
        CompareRow{"same_unit_reported_with_another_type", kNone, SetFe(0, "type", "tovik2"), 0, {}, {}},
        CompareRow{"front_end_moved_to_another_port", kNone, SetFe(0, "port", "3"), 5, {}, {}},
        CompareRow{"front_ends_in_another_order", kNone,
                   [](QDomDocument& d) {
                       // Inserting a node that is already in the tree moves it, so this swaps the
                       // first two front ends. Each keeps its port and slot, yet the result is 5:
                       // front ends are paired by their order in the document.
                       QDomElement first = FrontEnd(d, 0);
                       first.parentNode().insertAfter(first, FrontEnd(d, 1));
                   },
                   5, {}, {}},
        CompareRow{"one_more_front_end_connected", kNone, ExtraFrontEnd(3, 4, "K70116-0555"), 0, {},
                   {"C,4,K70116-0555,garrit2+stim"}},
        CompareRow{"one_more_connected_and_a_unit_replaced", kNone,
                   Both(SetFe(2, "serial_no", "K70179-0999"), ExtraFrontEnd(4, 2, "K70116-0555")), 2,
                   {"B,1,K70179-0103,K70179-0999"}, {"D,2,K70116-0555,garrit2+stim"}},
        CompareRow{"extra_front_end_at_a_port_without_letter", kNone, ExtraFrontEnd(7, 2, "K70116-0555"), 0, {},
                   {"7,2,K70116-0555,garrit2+stim"}},
        CompareRow{"replaced_unit_at_a_port_without_letter", SetFe(0, "port", "9"),
                   Both(SetFe(0, "port", "9"), SetFe(0, "serial_no", "K70116-0999")), 2,
                   {"9,1,K70116-0101,K70116-0999"}, {}},
        CompareRow{"saved_front_end_missing", kNone, RemoveFe(1), 5, {}, {}},
        CompareRow{"saved_front_end_elsewhere_and_one_more", kNone,
                   Both(SetFe(0, "slot", "3"), ExtraFrontEnd(3, 2, "K70116-0555")), 5, {}, {}},
        CompareRow{"firmware_1_4_to_1_6", Firmware("1.4"), Firmware("1.6"), 7, {}, {}},
        CompareRow{"firmware_1_3_to_1_6", Firmware("1.3"), Firmware("1.6"), 8, {}, {}},
        CompareRow{"firmware_1_4_to_1_5", Firmware("1.4"), Firmware("1.5"), 8, {}, {}},
        CompareRow{"firmware_2_4_to_1_6", Firmware("2.4"), Firmware("1.6"), 8, {}, {}},
        CompareRow{"firmware_0_4_to_0_6", Firmware("0.4"), Firmware("0.6"), 8, {}, {}},
        CompareRow{"firmware_1_4_1_to_1_4_2", Firmware("1.4.1"), Firmware("1.4.2"), 1, {}, {}},
        CompareRow{"firmware_without_minor_version", Firmware("1"), Firmware("1.6"), 8, {}, {}},
        CompareRow{"firmware_1_to_1_0", Firmware("1"), Firmware("1.0"), 1, {}, {}},
        CompareRow{"firmware_newer_and_a_unit_replaced", Firmware("1.4"),
                   Both(Firmware("1.6"), SetFe(0, "serial_no", "K70116-0999")), 7, {"A,1,K70116-0101,K70116-0999"},
                   {}},
        CompareRow{"firmware_newer_on_another_model", Firmware("1.4"), Both(Firmware("1.6"), SetInst("model", "X")),
                   5, {}, {}},
        CompareRow{"another_unit_of_the_same_model", kNone, SetInst("serial_no", "K70110-00099"), 1, {}, {}},
        CompareRow{"another_unit_with_other_firmware", kNone,
                   Both(SetInst("serial_no", "K70110-00099"), Firmware("9.9")), 1, {}, {}},
        CompareRow{"another_unit_of_another_model", kNone,
                   Both(SetInst("serial_no", "K70110-00099"), SetInst("model", "OPX 256")), 5, {}, {}},
        CompareRow{"no_instruments",
                   [](QDomDocument& d) { d.documentElement().removeChild(Inst(d)); }, kNone, 9, {}, {}},
        CompareRow{"no_front_ends", kNone, [](QDomDocument& d) { Remove(Inst(d), "front_ends"); }, 9, {}, {}},
        CompareRow{"no_serial_number", [](QDomDocument& d) { Remove(Inst(d), "serial_no"); }, kNone, 9, {}, {}},
        CompareRow{"no_firmware_on_the_same_unit", kNone, [](QDomDocument& d) { Remove(Inst(d), "firmware_rev"); },
                   9, {}, {}},
        CompareRow{"no_firmware_on_another_unit", kNone,
                   [](QDomDocument& d) {
                       // With a different instrument serial number the firmware plays no part, so
                       // its absence goes unnoticed and the code is 1. On the same unit, in the
                       // row above, the missing firmware gives 9.
                       Set(Inst(d), "serial_no", QStringLiteral("other"));
                       Remove(Inst(d), "firmware_rev");
                   },
                   1, {}, {}},
        CompareRow{"no_model_when_compared", kNone,
                   [](QDomDocument& d) {
                       // The model is needed once the serial numbers differ. The next row removes
                       // it on the same unit with the same firmware and still gets 0.
                       Set(Inst(d), "serial_no", QStringLiteral("other"));
                       Remove(Inst(d), "model");
                   },
                   9, {}, {}},
        CompareRow{"no_model_on_the_same_unit_and_firmware", kNone, [](QDomDocument& d) { Remove(Inst(d), "model"); },
                   0, {}, {}},
        // Records found before the stop stay.
        CompareRow{"front_end_without_type_after_a_replaced_unit", kNone,
                   Both(SetFe(0, "serial_no", "K70116-0999"),
                        [](QDomDocument& d) { Remove(FrontEnd(d, 1), "type"); }),
                   9, {"A,1,K70116-0101,K70116-0999"}, {}},
        CompareRow{"extra_front_end_without_serial", kNone,
                   Both(ExtraFrontEnd(3, 2, "K1-1"), [](QDomDocument& d) {
                       // The last child is the front end that ExtraFrontEnd has just appended,
                       // because Both runs its edits in order.
                       Remove(Inst(d).firstChildElement(QStringLiteral("front_ends")).lastChildElement(), "serial_no");
                   }), 9,
                   {}, {}},
        CompareRow{"port_that_is_no_number_reads_as_0", SetFe(0, "port", "A"),
                   Both(SetFe(0, "port", "0"), SetFe(0, "serial_no", "K70116-0999")), 2, {"0,1,K70116-0101,K70116-0999"},
                   {}},
        CompareRow{"two_saved_one_connected", SecondInstrument(), kNone, 5, {}, {}},
        CompareRow{"two_saved_one_connected_unit_replaced", SecondInstrument(), SetFe(0, "serial_no", "K70116-0999"),
                   2, {"A,1,K70116-0101,K70116-0999"}, {}},
        CompareRow{"two_saved_one_connected_newer_firmware", Both(Firmware("1.4"), SecondInstrument()),
                   Firmware("1.6"), 7, {}, {}},
        CompareRow{"one_saved_two_connected", kNone, SecondInstrument(), 5, {}, {}},
        CompareRow{"two_and_two_identical", SecondInstrument(), SecondInstrument(), 0, {}, {}},
        // Instruments are paired by position, not by id.
        CompareRow{"instruments_paired_by_position", SetInst("vexa_id", "7"), kNone, 0, {}, {}},
        CompareRow{"mixture_of_part_number_and_identical",
                   SecondInstrument(),
                   Both(SecondInstrument(), SetFe(0, "serial_no", "K70116-0999")), 5,
                   {"A,1,K70116-0101,K70116-0999"}, {}},
        CompareRow{"two_part_number_compatible",
                   SecondInstrument(),
                   Both(SecondInstrument(), [](QDomDocument& d) {
                       // The same front end is replaced in both instruments. The two records
                       // differ just in the new serial number, since a record does not say which
                       // instrument it belongs to.
                       Set(FrontEnd(d, 0, 0), "serial_no", QStringLiteral("K70116-0999"));
                       Set(FrontEnd(d, 0, 1), "serial_no", QStringLiteral("K70116-0888"));
                   }),
                   2, {"A,1,K70116-0101,K70116-0999", "A,1,K70116-0101,K70116-0888"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Compare, MissingDocumentsAndInstruments)
{
    VexaCatalogFixture model;
    ASSERT_TRUE(model.LoadModel(QStringLiteral("small")));
    std::unique_ptr<QDomDocument> doc(H::DomFromCurrent(&model, nullptr));
    ASSERT_TRUE(doc);
    // A document without a root element has no instruments, so it is answered like a null one.
    QDomDocument empty;
    QStringList errors;
    EXPECT_EQ(H::Compare(doc.get(), nullptr, &errors, nullptr), 9);
    EXPECT_EQ(H::Compare(nullptr, doc.get(), nullptr, nullptr), 9);
    EXPECT_EQ(H::Compare(doc.get(), &empty, nullptr, nullptr), 9);
    EXPECT_EQ(H::CompareInstrumentConfigs(QDomNode(), H::InstNode(doc.get(), 1), false, nullptr, nullptr), 9);
    // A missing document is told by the code alone; no record is added for it.
    EXPECT_TRUE(errors.isEmpty());
}

// With compareIds set, the ids are judged before the serial numbers, and a different id gives 1
// even when everything else matches. Without it the id is not even required to be present.
TEST(Compare, InstrumentIdsComparedFirstWhenAsked)
{
    VexaCatalogFixture model;
    ASSERT_TRUE(model.LoadModel(QStringLiteral("small")));
    std::unique_ptr<QDomDocument> doc(H::DomFromCurrent(&model, nullptr));
    ASSERT_TRUE(doc);
    const QDomElement first = H::InstNode(doc.get(), 1).toElement();
    // Each call edits its own deep clone, so the reference element, whose id is 1, stays as the
    // model gave it.
    auto with = [&](const char* id, const char* serial) {
        QDomElement copy = first.cloneNode(true).toElement();
        Set(copy, "vexa_id", QString::fromLatin1(id));
        Set(copy, "serial_no", QString::fromLatin1(serial));
        return copy;
    };
    const QString serial = first.firstChildElement(QStringLiteral("serial_no")).text();
    const QByteArray same = serial.toLatin1();
    struct Row
    {
        const char* name;
        QDomElement second;
        bool compareIds;
        int code;
    };
    // Ids are compared in their low eight bits: 257 = 256 + 1 counts as 1. Text that is no number,
    // or a negative one, gives 9 and not a mismatch.
    const Row rows[] = {
        {"same_id", with("1", same.constData()), true, 0},
        // Another id: another unit, whatever its serial number says.
        {"other_id", with("2", same.constData()), true, 1},
        {"same_low_eight_bits", with("257", same.constData()), true, 0},
        {"id_no_number", with("one", same.constData()), true, 9},
        {"negative_id", with("-1", same.constData()), true, 9},
        {"ids_not_compared", with("2", same.constData()), false, 0},
        {"same_id_other_serial", with("1", "other"), true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(H::CompareInstrumentConfigs(first, row.second, row.compareIds, nullptr, nullptr), row.code);
    }
    // A missing id is an error just when ids are compared: 9 in the first call, 0 in the second.
    QDomElement noId = first.cloneNode(true).toElement();
    Remove(noId, "vexa_id");
    EXPECT_EQ(H::CompareInstrumentConfigs(first, noId, true, nullptr, nullptr), 9);
    EXPECT_EQ(H::CompareInstrumentConfigs(first, noId, false, nullptr, nullptr), 0);
}

// Takes the path through a real file: the model is saved, read back and compared with the very
// cache it came from, so any difference would come from saving or reading.
TEST(Compare, SavedFileAgainstTheCache)
{
    VexaCatalogFixture model;
    ASSERT_TRUE(model.LoadModel(QStringLiteral("full")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.wfg"));
    ASSERT_TRUE(H::SaveNetworkConfig(&model, path, QStringLiteral("compare")));
    QStringList errors;
    QStringList warnings;
    EXPECT_EQ(H::Compare(path, &model, &errors, &warnings), 0);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(warnings.isEmpty());

    // A front end replaced by another unit of its part number.
    QByteArray bytes = ReadAll(path);
    // Without this check, a changed serial number in the model would make the replacement do
    // nothing, and the failure would appear further down with a less clear cause.
    ASSERT_TRUE(bytes.contains("<serial_no>K70122-0102</serial_no>"));
    bytes.replace("<serial_no>K70122-0102</serial_no>", "<serial_no>K70122-0042</serial_no>");
    ASSERT_TRUE(WriteAll(path, bytes));
    // Here the saved side was edited, so the record names the file's K70122-0042 first and the
    // model's K70122-0102 second. The list was still empty from the first comparison, which is why
    // it can be compared whole.
    EXPECT_EQ(H::Compare(path, &model, &errors, nullptr), 2);
    EXPECT_EQ(errors, QStringList{"A,2,K70122-0042,K70122-0102"});

    EXPECT_EQ(H::Compare(dir.filePath(QStringLiteral("missing.wfg")), &model, nullptr, nullptr), 9);
    EXPECT_EQ(H::Compare(path, nullptr, nullptr, nullptr), 9);
    // The element is never closed, so the file exists but does not parse as XML. It gets the same
    // 9 as a missing file or a null cache.
    ASSERT_TRUE(WriteAll(path, "<vexa_network_configuration>"));
    EXPECT_EQ(H::Compare(path, &model, nullptr, nullptr), 9);
}
