// The word-array view over a mirror of a hand-made word array: one button
// per word with its value, none for an empty array, the title bar, the
// buttons kept through later changes, and what it refuses.
#include "ControlTestSupport.h"
#include "CorvaneException.h"
#include "LogCapture.h"
#include "Screenshot.h"
#include "VexaWordArrayControl.h"
#include "VexaWordArrayView.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>

#include <memory>

namespace {

// Builds word-array packets by hand, lets a control mirror them and reads the view through its
// button group. The path runs from packet to cache to control to view, and the view makes its
// buttons while it is being constructed. Later changes reach the control but leave the buttons as
// they were. Each control must outlive the view that points to it, so the tests declare it first.
QByteArray Words(const QList<quint16>& words)
{
    // At least one slot is allocated even for an empty list: Words({}) has room for one word but a
    // length of 0, so a reader must go by the length and not by the packet size.
    QByteArray pkt = WordArray(quint16(qMax(words.size(), 1)));
    TP::Put16(pkt, AT(VexaWordArray, length), quint16(words.size()));
    // Word i goes 2 * i bytes into the array, so {0, 65535, 300} lands at offsets 0, 2 and 4.
    for (int i = 0; i < words.size(); ++i)
        TP::Put16(pkt, AT(VexaWordArray, words) + 2 * i, words[i]);
    return pkt;
}

class WordArrayView : public ControlTest
{
protected:
    // Looks buttons up by id, so the ids must run from 0 without gaps; button() returns null for
    // an unknown id.
    static QStringList Texts(const VexaWordArrayView& view)
    {
        QStringList texts;
        for (int id = 0; id < view.Buttons()->buttons().size(); ++id)
            texts << view.Buttons()->button(id)->text();
        return texts;
    }
};

} // namespace

TEST_F(WordArrayView, OneButtonPerWordKeptThroughChanges)
{
    // 65535 is the largest word; reading it as signed would show -1.
    const quint32 three = Add(Words({0, 65535, 300}));
    const quint32 none = Add(Words({}));
    Load();
    VexaWordArrayControl control(three, mCache.get());
    VexaWordArrayView view(mCache.get(), &control);
    EXPECT_EQ(Texts(view), (QStringList{"0", "65535", "300"}));
    EXPECT_TRUE(view.Buttons()->exclusive());
    // Exclusive, yet nothing is checked at first: -1 is the group's id for no checked button.
    EXPECT_EQ(view.Buttons()->checkedId(), -1);
    EXPECT_TRUE(view.Settings().isEmpty());

    ASSERT_TRUE(Change(three, Words({7})));
    ASSERT_TRUE(control.Update());
    EXPECT_EQ(control.Words(), QList<quint16>{7});
    // The control now holds one word, but the view keeps its three buttons and their old texts.
    EXPECT_EQ(Texts(view), (QStringList{"0", "65535", "300"}));

    VexaWordArrayControl empty(none, mCache.get());
    // The second control holds a word, yet no button appears: the empty first control decides.
    VexaWordArrayView emptyView(mCache.get(), QList<VexaWordArrayControl*>{&empty, &control});
    EXPECT_TRUE(emptyView.Buttons()->buttons().isEmpty());
    EXPECT_TRUE(mInstrument.Quiet());
}

TEST_F(WordArrayView, TitleBarOnlyWithATitle)
{
    const quint32 guid = Add(Words({1}));
    Load();
    VexaWordArrayControl control(guid, mCache.get());
    VexaWordArrayView view(mCache.get(), &control);
    EXPECT_EQ(view.objectName(), "VexaWordArrayView");
    // isHidden() rather than isVisible(), because the view is not shown yet and isVisible() would
    // be false with or without a title.
    EXPECT_TRUE(view.TitleBar()->isHidden());
    view.SetTitle(QStringLiteral("Implant Status"));
    EXPECT_FALSE(view.TitleBar()->isHidden());
    view.show();
    TestUtil::Screenshot(&view, QStringLiteral("word-array-view"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("label_Title"))->text(), "Implant Status");
    view.SetTitle(QString());
    EXPECT_TRUE(view.TitleBar()->isHidden());
}

TEST_F(WordArrayView, NullControlsAreRefused)
{
    const quint32 guid = Add(Words({1}));
    Load();
    VexaWordArrayControl control(guid, mCache.get());
    const QString single = QStringLiteral(
        "VexaWordArrayView::VexaWordArrayView(VexaCache *, VexaWordArrayControl *, QWidget *, QMap<QString, QVariant>)");
    const QString list = QStringLiteral("VexaWordArrayView::VexaWordArrayView(VexaCache *, QList<VexaWordArrayControl "
                                        "*>, QWidget *, QMap<QString, QVariant>)");
    // The building is wrapped in a function so it runs inside the loop's try block; the location
    // tells which of the two constructors has to report the refusal.
    struct Case
    {
        const char* name;
        std::function<void()> make;
        QString location;
    };
    const Case cases[] = {
        {"null control", [&] { VexaWordArrayView v(mCache.get(), static_cast<VexaWordArrayControl*>(nullptr)); }, single},
        {"empty list", [&] { VexaWordArrayView v(mCache.get(), QList<VexaWordArrayControl*>()); }, list},
        {"null in the list", [&] { VexaWordArrayView v(mCache.get(), QList<VexaWordArrayControl*>{&control, nullptr}); },
         list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own capture, so its location is looked for in a fresh log.
        LogCapture log;
        try {
            c.make();
            ADD_FAILURE() << "built";
        } catch (const CorvaneException& e) {
            // An empty list is refused with the same text as a null pointer, so only the location
            // tells the constructors apart.
            EXPECT_EQ(e.Messages(), QStringList{"VexaWordArrayControl arg was NULL!"});
            EXPECT_EQ(e.Location(), c.location);
            EXPECT_TRUE(log.Has(c.location.toLatin1()));
        }
    }
}
