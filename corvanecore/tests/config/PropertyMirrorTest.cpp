// The property mirrors over a module of hand-made properties in the
// catalog fixture: refreshes that follow the change counter, a property
// that goes away or is being rewritten, rebinding, the combo mirror's items,
// values and requests (caught on the request-forward port), and the
// word-array mirror.
#include "ConfigTestSupport.h"
#include "CorvaneException.h"
#include "LookupTestSupport.h"
#include "VexaComboControl.h"
#include "VexaPropertyControl.h"
#include "VexaWordArrayControl.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The log and error texts expected below spell this pair out as "1.2.", so they have to change
// together with these constants.
constexpr quint8 kProc = 1;
constexpr quint8 kMod = 2;

// Processor in the top byte, module in the next, property id in the low 16 bits. G(300) is
// 0x0102012C and appears in messages as 1.2.300.
quint32 G(int id)
{
    return quint32(kProc) << 24 | quint32(kMod) << 16 | quint32(id);
}

// A combo item that shows a label and refers by id to the property holding its value. The
// referenced property must already have its id, so values are added to the module before their
// items.
QByteArray Item(int reference, const QString& label)
{
    QByteArray pkt = TP::Make(Vexa::TypeComboBoxItem, AT(VexaComboBoxItem, label) + kVexaLabelLen);
    TP::Put16(pkt, AT(VexaComboBoxItem, refPropId), quint16(reference));
    // The label is padded with zeros to the full field, so no byte of the field is left unset.
    TP::PutText(pkt, AT(VexaComboBoxItem, label), label.leftJustified(kVexaLabelLen, QChar(0)), kVexaLabelLen);
    return pkt;
}

// Makes a word-array packet. By default the length field is the number of words given and the
// packet has room for maxLength words. The last two arguments override this, so that the length
// field can disagree with the packet: Words({7, 8, 9, 10}, 4, 400) claims 400 words and holds
// four.
QByteArray Words(const QList<quint16>& words, quint16 maxLength, int length = -1, int bytes = 0)
{
    QByteArray pkt = TP::Make(Vexa::TypeWordArray, bytes ? bytes : AT(VexaWordArray, words) + 2 * maxLength);
    TP::Put16(pkt, AT(VexaWordArray, maxLength), maxLength);
    // The test is for a negative length, not for zero, so that an explicit length of 0 stays
    // possible.
    TP::Put16(pkt, AT(VexaWordArray, length), quint16(length < 0 ? words.size() : length));
    TP::Put16(pkt, AT(VexaWordArray, defaultValue), 0xBEEF);
    for (int i = 0; i < words.size(); ++i)
        TP::Put16(pkt, AT(VexaWordArray, words) + 2 * i, words[i]);
    return pkt;
}

// The base class with a visible handler.
class Probe : public VexaPropertyControl
{
public:
    Probe(quint32 guid, VexaCache* cache, QVariantMap settings = {})
        : VexaPropertyControl(guid, cache, nullptr, settings)
    {
    }
    // Counts the refreshes that reached the handler, which lets a test tell them from the signals
    // it counts separately.
    void HandlePropertyChanged() override { ++handled; }
    // A deep copy, so a test can keep it and compare it after the mirror has refreshed.
    QByteArray Copy() const { return QByteArray(reinterpret_cast<const char*>(Packet()), PacketBytes()); }
    int handled = 0;
};

// Each test gets its own cache and module, so changing, removing or half rewriting a property has
// no effect on the next test.
class Mirrors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Single returns the id it assigned. Ids run upwards in the order of the calls, and the
        // combos below depend on that.
        mBool = mMaker.Single(TP::Bool(false));
        QByteArray mutableBool = TP::Bool(true);
        // With this value at offset 14 the mirror reports the property as mutable; the plain Bool
        // above keeps what TP::Bool wrote and does not.
        TP::Put16(mutableBool, 14, 0x0001);
        mMutable = mMaker.Single(mutableBool);
        // Takes an id but has no packet, so the property exists and yet cannot be loaded.
        mNoPacket = mMaker.Single(QByteArray());
        const int int10 = mMaker.Single(TP::Int(10));
        const int intMinus20 = mMaker.Single(TP::Int(-20));
        const int half = mMaker.Single(Float(0.5f));
        const int twoAndHalf = mMaker.Single(Float(2.5f));
        const int flag = mMaker.Single(TP::Bool(true));

        // Items referring to floats, integers and a Bool, in that mixture.
        const int mixedFirst = mMaker.Next();
        // A combo names its items by the id of the first and a count, so these five calls must
        // stay together, with nothing else added between them.
        mMaker.Single(Item(half, QStringLiteral("half")));
        mMaker.Single(Item(int10, QStringLiteral("ten")));
        mMaker.Single(Item(twoAndHalf, QStringLiteral("two and a half")));
        mMaker.Single(Item(intMinus20, QStringLiteral("minus twenty")));
        mMaker.Single(Item(flag, QStringLiteral("flag")));
        // Current item 1, five items from mixedFirst on. The combo follows its items directly, so
        // the first item's id is mMixed - 5, which a later test uses.
        mMixed = mMaker.Single(Combo(1, quint16(mixedFirst), 5));

        const int floatsFirst = mMaker.Next();
        mMaker.Single(Item(half, QStringLiteral("half")));
        // The gap keeps its place in the numbering: "two and a half" is item 2, and item 1 is the
        // one that cannot be read.
        mMaker.Single(QByteArray());  // an item without a packet
        mMaker.Single(Item(twoAndHalf, QStringLiteral("two and a half")));
        mFloats = mMaker.Single(Combo(0, quint16(floatsFirst), 3));
        mEmpty = mMaker.Single(Combo(0, quint16(floatsFirst), 0));

        mWords = mMaker.Single(Words({1, 2, 3}, 8));
        mNoWords = mMaker.Single(Words({}, 8));
        // Claims 400 words in a packet with room for 4.
        mShortWords = mMaker.Single(Words({7, 8, 9, 10}, 4, 400));
        QString error;
        // Kept as a member so that a test can remove the module and add the same one again.
        mProps = mMaker.Build(kMod);
        ASSERT_TRUE(mCache.AddModule(kProc, kMod, mProps, &error)) << error.toStdString();
    }
    // The cast drops processor and module from the GUID and leaves the 16-bit property id.
    QByteArray Stored(quint32 guid) const { return CachedPacket(mCache, kProc, kMod, quint16(guid)); }
    // The instrument changes a property by itself.
    bool Change(int id, QByteArray pkt)
    {
        // RewriteProperty gets nothing but the packet, so the packet itself must say which
        // property it is: processor, module and id, written here over whatever the maker left.
        TP::Put8(pkt, 8, kProc);
        TP::Put8(pkt, 9, kMod);
        TP::Put16(pkt, 10, quint16(id));
        return mCache.RewriteProperty(pkt);
    }

    VexaCatalogFixture mCache;
    ModuleMaker mMaker{QStringLiteral("mirrors"), QString(), 0, 2};
    std::vector<QByteArray> mProps;
    int mBool = 0, mMutable = 0, mNoPacket = 0, mMixed = 0, mFloats = 0, mEmpty = 0, mWords = 0, mNoWords = 0,
        mShortWords = 0;
};

} // namespace

// Compares the mirror with the cache at each step. Without a change an update returns false and
// announces nothing; a change is taken exactly once, with one handler call and one signal.
TEST_F(Mirrors, RefreshFollowsTheChangeCounter)
{
    Probe p(G(mBool), &mCache, {{QStringLiteral("k"), 1}});
    QSignalSpy changed(&p, &VexaPropertyControl::PropertyChanged);
    EXPECT_EQ(p.handled, 0);  // construction loads without the handler
    EXPECT_EQ(p.Copy(), Stored(G(mBool)));
    EXPECT_EQ(p.LastChangeCount(), mCache.PropChangeCount(G(mBool)));
    EXPECT_EQ(p.Settings(), (QVariantMap{{QStringLiteral("k"), 1}}));
    EXPECT_FALSE(p.IsMutable());
    EXPECT_FALSE(p.Update());
    EXPECT_FALSE(p.Update(false));
    EXPECT_EQ(changed.count(), 0);

    ASSERT_TRUE(Change(mBool, TP::Bool(true)));
    EXPECT_TRUE(p.Update());
    EXPECT_EQ(p.handled, 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(p.Copy(), Stored(G(mBool)));
    EXPECT_EQ(TP::Get8(p.Copy(), kVexaValueOffset), 1);
    EXPECT_FALSE(p.Update());

    // Forced: copied and announced again with the counter unchanged.
    EXPECT_TRUE(p.Update(true));
    EXPECT_EQ(p.handled, 2);
    EXPECT_EQ(changed.count(), 2);

    Probe m(G(mMutable), &mCache);
    EXPECT_TRUE(m.IsMutable());
}

// A property that is gone must fail without the waiting that a busy one costs, and the last good
// copy must survive.
TEST_F(Mirrors, VanishedPropertyFailsAtOnceAndComesBack)
{
    Probe p(G(mBool), &mCache);
    QSignalSpy changed(&p, &VexaPropertyControl::PropertyChanged);
    const QByteArray before = p.Copy();
    ASSERT_TRUE(mCache.RemoveModule(kProc, kMod));
    ASSERT_FALSE(mCache.PropExists(G(mBool)));
    QElapsedTimer clock;
    clock.start();
    // Ten calls in all, five plain and five forced; even a forced update has nothing to read.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(p.Update());
        EXPECT_FALSE(p.Update(true));
    }
    // Far below the 10 x 200 ms that retrying would cost.
    EXPECT_LT(clock.elapsed(), 150);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(p.Copy(), before);

    // Back with a new catalog, whose counters start again.
    ASSERT_TRUE(mCache.AddModule(kProc, kMod, mProps));
    // Forced, because the new counter could happen to equal the one last seen, and a plain update
    // would then find no change.
    EXPECT_TRUE(p.Update(true));
    // One call in total: the ten failed updates did not reach the handler.
    EXPECT_EQ(p.handled, 1);
}

// While a rewrite is open the mirror retries, then gives up with a warning and no announcement.
// Once the rewrite ends, a plain update succeeds.
TEST_F(Mirrors, RewriteInProgressCostsTheRetriesAndWarns)
{
    Probe p(G(mBool), &mCache);
    LogCapture log;
    ASSERT_TRUE(mCache.BeginRewrite(G(mBool)));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(p.Update());
    // A little under the full 200 ms, to allow for the rounding of sleeps and clock.
    EXPECT_GE(clock.elapsed(), 190);
    EXPECT_EQ(p.handled, 0);
    EXPECT_TRUE(log.Has(QStringLiteral("Error reading prop[1.2.%1]").arg(mBool).toLatin1()));
    // The log carries the function's full signature, so a change to the declaration of Update
    // changes this text too.
    EXPECT_TRUE(log.Has("virtual bool VexaPropertyControl::Update(bool)"));
    ASSERT_TRUE(mCache.EndRewrite(G(mBool)));
    EXPECT_TRUE(p.Update());
    EXPECT_EQ(p.LastChangeCount(), mCache.PropChangeCount(G(mBool)));
}

TEST_F(Mirrors, RebindingToAnotherProperty)
{
    Probe p(G(mBool), &mCache);
    const QByteArray boolCopy = p.Copy();
    // An id the cache does not know is refused before anything changes: GUID and copy stay those
    // of the Bool.
    EXPECT_EQ(p.SetProp(G(300)), "Prop[1.2.300] is invalid!");
    EXPECT_EQ(p.PropGUID(), G(mBool));
    EXPECT_EQ(p.Copy(), boolCopy);

    EXPECT_EQ(p.SetProp(G(mWords)), "");
    EXPECT_EQ(p.PropGUID(), G(mWords));
    EXPECT_EQ(p.Copy(), Stored(G(mWords)));
    // A successful rebinding runs the handler once; the refused one before it did not.
    EXPECT_EQ(p.handled, 1);

    // Held by the cache but without a packet: bound, with the old copy.
    EXPECT_EQ(p.SetProp(G(mNoPacket)), QStringLiteral("Prop[1.2.%1] could not be loaded from shmem").arg(mNoPacket));
    EXPECT_EQ(p.PropGUID(), G(mNoPacket));
    EXPECT_EQ(p.Copy(), Stored(G(mWords)));
}

TEST_F(Mirrors, ConstructionRefusesWhatItCannotMirror)
{
    // Created before the constructors run, since it has to be in place to see what they log.
    LogCapture log;
    const QString where = QStringLiteral(
        "VexaPropertyControl::VexaPropertyControl(quint32, VexaCache *, QObject *, QMap<QString, QVariant>)");
    try {
        // The exception must leave the constructor. The failure on the next line is reached only
        // when it does not, and being non-fatal it lets the other cases run.
        Probe p(G(300), &mCache);
        ADD_FAILURE() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{"Prop[1.2.300] is invalid!"});
        EXPECT_EQ(e.Location(), where);
    }
    EXPECT_TRUE(log.Has("Prop[1.2.300] is invalid!"));

    try {
        // The Bool exists and could be mirrored by the base class, so this refusal comes from the
        // combo's own type check, and the location names the combo's constructor.
        VexaComboControl c(G(mBool), &mCache);
        ADD_FAILURE() << "no exception";
    } catch (const CorvaneException& e) {
        const QString text =
            QStringLiteral("Property [1.2.%1] is not of required type. Expected[VexaComboBox] Encountered[VexaBool]")
                .arg(mBool);
        EXPECT_EQ(e.Messages(), QStringList{text});
        EXPECT_EQ(e.Location(), "VexaComboControl::VexaComboControl(quint32, VexaCache *, QObject *)");
        EXPECT_TRUE(log.Has(text.toLatin1()));
    }
    // The word-array mirror takes any type.
    VexaWordArrayControl w(G(mBool), &mCache);
    EXPECT_EQ(w.PropGUID(), G(mBool));
}

TEST_F(Mirrors, ComboItemsValuesAndCurrentValue)
{
    VexaComboControl mixed(G(mMixed), &mCache);
    EXPECT_EQ(mixed.ItemCount(), 5);
    EXPECT_EQ(mixed.CurrentIdx(), 1);
    EXPECT_EQ(mixed.Property(), reinterpret_cast<const quint8*>(mixed.Packet()) + kVexaPropertyOffset);
    EXPECT_EQ(mixed.Items(), (QStringList{"half", "ten", "two and a half", "minus twenty", "flag"}));
    // Integers win over floats; the Bool adds nothing.
    EXPECT_EQ(mixed.Values(), (QList<float>{10.0f, -20.0f}));
    ASSERT_TRUE(mixed.CurrentVal());
    // The pointer is untyped. The caller has to cast it to the type of the property the current
    // item refers to, qint32 here and float in the combo below.
    EXPECT_EQ(*static_cast<const qint32*>(mixed.CurrentVal()), 10);

    VexaComboControl floats(G(mFloats), &mCache);
    EXPECT_EQ(floats.Items(), (QStringList{"half", "two and a half"}));  // the unreadable item is left out
    EXPECT_EQ(floats.Values(), (QList<float>{0.5f, 2.5f}));
    ASSERT_TRUE(floats.CurrentVal());
    // Item 0 is current and refers to the float 0.5.
    EXPECT_EQ(*static_cast<const float*>(floats.CurrentVal()), 0.5f);

    VexaComboControl empty(G(mEmpty), &mCache);
    EXPECT_EQ(empty.ItemCount(), 0);
    EXPECT_TRUE(empty.Items().isEmpty());
    EXPECT_TRUE(empty.Values().isEmpty());

    // Current items whose reference is a Bool, or that have no packet.
    ASSERT_TRUE(Change(mMixed, Combo(4, quint16(mMixed - 5), 5)));
    ASSERT_TRUE(mixed.Update());
    EXPECT_EQ(mixed.CurrentIdx(), 4);
    EXPECT_EQ(mixed.CurrentVal(), nullptr);
    // Item 1 is the one without a packet, so there is no reference to follow and no value.
    ASSERT_TRUE(Change(mFloats, Combo(1, quint16(mFloats - 3), 3)));
    ASSERT_TRUE(floats.Update());
    EXPECT_EQ(floats.CurrentVal(), nullptr);
}

// Follows one choice from the mirror to the request port and back: refused indices, an index that
// is already current, a real change, and the acknowledgement that completes it.
TEST_F(Mirrors, ComboChoiceGoesOutAsOneRequest)
{
    ForwardPortCatcher requests;
    VexaComboControl c(G(mMixed), &mCache);
    QSignalSpy invalid(&c, &VexaComboControl::InvalidIndex);
    QSignalSpy changed(&c, &VexaPropertyControl::PropertyChanged);

    // Valid indices are 0 to 4. Each refusal emits InvalidIndex with the index that was asked for.
    EXPECT_FALSE(c.SetCurrentIdx(-1));
    EXPECT_FALSE(c.SetCurrentIdx(5));
    ASSERT_EQ(invalid.count(), 2);
    EXPECT_EQ(invalid[0][0].toInt(), -1);
    EXPECT_EQ(invalid[1][0].toInt(), 5);
    EXPECT_TRUE(c.SetCurrentIdx(1));  // already current
    // Covers the three calls above together: neither the refused indices nor the current one sent
    // a request.
    EXPECT_TRUE(requests.Quiet());

    EXPECT_TRUE(c.SetCurrentIdx(3));
    // The copy shows the choice before the instrument answers.
    EXPECT_EQ(c.CurrentIdx(), 3);
    const QList<QByteArray> sent = requests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(requests.Quiet());
    // The cache still holds the old packet, as sending does not write to it. The request must
    // equal that packet except for the current item and the stamped bytes.
    QByteArray expected = Stored(G(mMixed));
    TP::Put16(expected, AT(VexaComboBox, currentItem), 3);
    expected.replace(1, 7, QByteArray(7, '\0'));  // stamped with address mode 0
    EXPECT_EQ(sent[0], expected);
    // The local change is not announced. Listeners hear of the choice when an update takes the
    // acknowledged packet.
    EXPECT_EQ(changed.count(), 0);

    // The instrument's acknowledgement moves the counter.
    ASSERT_TRUE(mCache.RewriteProperty(sent[0]));
    EXPECT_TRUE(c.Update());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(c.CurrentIdx(), 3);
    EXPECT_FALSE(c.Update());
    EXPECT_EQ(invalid.count(), 2);
}

TEST_F(Mirrors, ComboChoiceThatCannotBeSentIsNotKept)
{
    VexaComboControl c(G(mMixed), &mCache);
    const quint16 port = Vexa::ReqFwdPort;
    // The send fails with port 0. The port is shared by the whole process, so the old value is put
    // back right after the call; the check between is an EXPECT, which does not leave the test
    // before that.
    Vexa::ReqFwdPort = 0;
    EXPECT_FALSE(c.SetCurrentIdx(2));
    Vexa::ReqFwdPort = port;
    // The index is 1 again, as set up, not the 2 that failed to go out.
    EXPECT_EQ(c.CurrentIdx(), 1);
}

// One refresh of this mirror emits PropertyChanged twice, so a receiver must cope with a second
// signal for data it has already seen.
TEST_F(Mirrors, WordArrayAnnouncesEachRefreshTwice)
{
    VexaWordArrayControl w(G(mWords), &mCache, nullptr, {{QStringLiteral("k"), 1}});
    QSignalSpy changed(&w, &VexaPropertyControl::PropertyChanged);
    EXPECT_EQ(w.MaxLength(), 8);
    EXPECT_EQ(w.Length(), 3);
    EXPECT_EQ(w.Default(), 0xBEEF);
    EXPECT_EQ(w.Words(), (QList<quint16>{1, 2, 3}));
    EXPECT_TRUE(w.Settings().isEmpty());
    EXPECT_EQ(w.Property(), reinterpret_cast<const quint8*>(w.Packet()) + kVexaPropertyOffset);

    ASSERT_TRUE(Change(mWords, Words({4, 5, 6, 7, 8}, 8)));
    EXPECT_TRUE(w.Update());
    EXPECT_EQ(changed.count(), 2);
    // The list grows from three words to five within the same maximum of 8, and the whole new list
    // is taken.
    EXPECT_EQ(w.Words(), (QList<quint16>{4, 5, 6, 7, 8}));
    EXPECT_FALSE(w.Update());
    EXPECT_EQ(changed.count(), 2);

    VexaWordArrayControl none(G(mNoWords), &mCache);
    EXPECT_TRUE(none.Words().isEmpty());
    // A length beyond the packet reads only what the packet holds.
    VexaWordArrayControl shortWords(G(mShortWords), &mCache);
    // Length returns the field as the packet states it, while Words is limited by the packet's
    // size. Code that loops over the words should go by the list, not by Length.
    EXPECT_EQ(shortWords.Length(), 400);
    EXPECT_EQ(shortWords.Words(), (QList<quint16>{7, 8, 9, 10}));
}

TEST_F(Mirrors, OwnTimerRefreshesAndKeepsItsPeriod)
{
    Probe p(G(mBool), &mCache);
    QSignalSpy changed(&p, &VexaPropertyControl::PropertyChanged);
    EXPECT_FALSE(p.IsUpdateEnabled());
    // The second call finds the timer already running and leaves its period at 500.
    p.SetUpdateEnabled(true, 500);
    p.SetUpdateEnabled(true, 100);
    EXPECT_TRUE(p.IsUpdateEnabled());
    EXPECT_EQ(p.UpdatePeriod(), 500);
    p.SetUpdateEnabled(false, 0);
    EXPECT_FALSE(p.IsUpdateEnabled());

    // After a stop, enabling takes the new period. It is short so that the wait below ends soon.
    p.SetUpdateEnabled(true, 20);
    ASSERT_TRUE(Change(mBool, TP::Bool(true)));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return changed.count() == 1; }, 3000));
    EXPECT_EQ(p.handled, 1);
    p.SetUpdateEnabled(false, 0);
    ASSERT_TRUE(Change(mBool, TP::Bool(false)));
    // The condition is never true, so this simply waits for 100 ms. That is five periods of the
    // stopped timer, enough for a running one to have picked up the change.
    TestUtil::WaitUntil([] { return false; }, 100);
    EXPECT_EQ(changed.count(), 1);
}
