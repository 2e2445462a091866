// The property-bound control base: the first copy at construction, copies
// only when the change counter moves, retries while the server rewrites the
// property, a property that goes away, and the refusal of a bad GUID.
#include "ControlTestSupport.h"
#include "CorvaneException.h"
#include "CorvaneVexaPropertyControl.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

// Runs the control base against a catalogue of two properties, a boolean and one whose packet is
// empty. The probe counts redraw calls and exposes its private packet copy as bytes, so a test can
// compare it with the stored packet after a change, a rewrite or a disappearance. A control is
// built from the cache, the property is then altered through the fixture, and Update() decides
// whether to copy and notify. Elapsed time tells a full round of retries from an immediate
// refusal.
class Probe : public CorvaneVexaPropertyControl
{
public:
    Probe(VexaCache* cache, quint32 guid) : CorvaneVexaPropertyControl(cache, guid, nullptr, {}) {}
    void HandlePropertyChanged() override { ++handled; }
    // Makes a deep copy, so a snapshot taken before an update stays valid whatever the control
    // does to its packet later.
    QByteArray Copy() const { return QByteArray(reinterpret_cast<const char*>(Packet()), PacketBytes()); }
    int handled = 0;
};

class PropertyControl : public ControlTest
{
protected:
    void SetUp() override
    {
        mBool = Add(TP::Bool(false));
        mEmpty = Add(QByteArray());  // counted, but no packet
        Load();
    }
    quint32 mBool = 0;
    quint32 mEmpty = 0;
};

} // namespace

TEST_F(PropertyControl, ConstructionTakesTheFirstCopyWithoutRedrawing)
{
    Probe p(mCache.get(), mBool);
    EXPECT_TRUE(p.IsReady());
    EXPECT_EQ(p.handled, 0);
    EXPECT_EQ(p.PropGUID(), mBool);
    EXPECT_EQ(p.Copy(), Stored(mBool));
    EXPECT_EQ(p.LastChangeCount(), mCache->PropChangeCount(mBool));
    // The value pointer leads into the control's own copy, 12 bytes after its start, not into the
    // cache.
    EXPECT_EQ(p.Property(), reinterpret_cast<const quint8*>(p.Packet()) + 12);
}

TEST_F(PropertyControl, CopiesOnlyWhenTheCounterMovesOrWhenForced)
{
    Probe p(mCache.get(), mBool);
    QSignalSpy changed(&p, &CorvaneVexaPropertyControl::PropertyChanged);
    // Construction has already recorded the current counter, so neither unforced call finds
    // anything to copy.
    EXPECT_FALSE(p.Update());
    EXPECT_FALSE(p.Update(false));
    EXPECT_EQ(changed.count(), 0);

    ASSERT_TRUE(Change(mBool, TP::Bool(true)));
    EXPECT_TRUE(p.Update());
    EXPECT_EQ(p.handled, 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toUInt(), mBool);
    EXPECT_EQ(changed[0][1].value<CorvaneVexaPropertyControl*>(), &p);
    EXPECT_EQ(p.Copy(), Stored(mBool));
    // The update above recorded the new counter, so one change is reported only once.
    EXPECT_FALSE(p.Update());

    // Forcing copies and notifies although the counter stands still, which is why both totals go
    // from 1 to 2.
    EXPECT_TRUE(p.Update(true));
    EXPECT_EQ(p.handled, 2);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(PropertyControl, RewriteInProgressCostsTheRetriesAndIsPickedUpLater)
{
    Probe p(mCache.get(), mBool);
    ASSERT_TRUE(mCache->BeginRewrite(mBool));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(p.Update());
    // Ten tries, each followed by a 20 ms sleep.
    EXPECT_GE(clock.elapsed(), 190);
    EXPECT_EQ(p.handled, 0);
    ASSERT_TRUE(mCache->EndRewrite(mBool));
    // Unforced on purpose: had the failed round recorded the final counter, this call would see no
    // change and the new value would be lost.
    EXPECT_TRUE(p.Update());
    EXPECT_EQ(p.handled, 1);
    EXPECT_EQ(p.LastChangeCount(), mCache->PropChangeCount(mBool));
}

TEST_F(PropertyControl, PropertyThatWentAwayFailsAtOnce)
{
    Probe p(mCache.get(), mBool);
    const QByteArray before = p.Copy();
    mCache->Hide(kProc, kModule);
    ASSERT_FALSE(mCache->PropExists(mBool));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(p.Update(true));
    // Far below the 5 x 200 ms that retrying would cost.
    EXPECT_LT(clock.elapsed(), 150);
    EXPECT_EQ(p.handled, 0);
    // A failed update leaves the last good copy in place rather than a partial or empty one.
    EXPECT_EQ(p.Copy(), before);

    mCache->Restore();
    // Forced, so the result does not depend on the counter having moved while the property was
    // hidden.
    EXPECT_TRUE(p.Update(true));
    EXPECT_EQ(p.handled, 1);
}

TEST_F(PropertyControl, PropertyWithoutPacketFailsAtOnceAfterConstruction)
{
    // At construction a property without a packet costs every try.
    QElapsedTimer clock;
    clock.start();
    try {
        Probe p(mCache.get(), mEmpty);
        ADD_FAILURE() << "no exception";
    } catch (const CorvaneException& e) {
        // The GUID itself is valid here, so only the loading message appears. The property number
        // is the low 16 bits of the GUID.
        EXPECT_EQ(e.Messages().join(QStringLiteral("|")),
                  QStringLiteral("Property[1.3.%1] could not be loaded from shared memory").arg(mEmpty & 0xFFFF));
    }
    EXPECT_GE(clock.elapsed(), 190);
}

TEST_F(PropertyControl, InvalidGuidGivesBothMessagesAfterTheFullRetries)
{
    LogCapture log;
    const QString where = QStringLiteral("CorvaneVexaPropertyControl::CorvaneVexaPropertyControl(VexaCache *, "
                                         "quint32, QWidget *, QMap<QString, QVariant>)");
    // An unknown property in a known module, an unknown processor, and an unknown module of a
    // known processor. The GUID packs them as 8, 8 and 16 bits, so 1.3.999 is 0x010303E7.
    for (quint32 guid : {Guid(kProc, kModule, 999), Guid(9, 1, 1), Guid(kProc, 7, 1)}) {
        SCOPED_TRACE(guid);
        QElapsedTimer clock;
        clock.start();
        try {
            Probe p(mCache.get(), guid);
            ADD_FAILURE() << "no exception";
        } catch (const CorvaneException& e) {
            // Joining with a bar shows that both texts arrive as one message, separated by the
            // line break tag inside it.
            EXPECT_EQ(e.Messages().join(QStringLiteral("|")),
                      QStringLiteral("Property GUID argument is invalid<br>Property[%1] could not be loaded from "
                                     "shared memory")
                          .arg(QStringLiteral("%1.%2.%3").arg(guid >> 24).arg((guid >> 16) & 0xFF).arg(guid & 0xFFFF)));
            EXPECT_EQ(e.Location(), where);
        }
        EXPECT_GE(clock.elapsed(), 190);
    }
    EXPECT_TRUE(log.Has("Property GUID argument is invalid<br>Property[1.3.999]"));
}

TEST_F(PropertyControl, RequestGoesOutWithTheHeaderCleared)
{
    // The catalogued packet carries the processor's stamp; the request does not.
    const QByteArray stored = Stored(mBool);
    // Precondition: if the stored stamp were zero already, the check for cleared bytes below would
    // prove nothing.
    ASSERT_NE(stored.mid(1, 2), QByteArray(2, '\0'));
    // Makes the inherited SendRequest() callable from the test; the constructor is taken over from
    // the probe.
    struct Sender : Probe
    {
        using Probe::Probe;
        void Send() { SendRequest(); }
    };
    Sender s(mCache.get(), mBool);
    s.Send();
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    const QByteArray request = mInstrument.requests[0];
    // Bytes 1 to 7 are cleared; from byte 8 on the request equals the stored packet.
    EXPECT_EQ(request.mid(1, 7), QByteArray(7, '\0'));
    EXPECT_EQ(request.mid(8), stored.mid(8));
}
