// The base dialog: placement from the owner's map on show, the map
// rewritten on close, left alone by accept and reject, and a null cache.
#include "CacheTestSupport.h"
#include "CorvaneDialog.h"
#include "CorvaneException.h"
#include "VexaCache.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Map = QMap<QString, QVariant>;

// A concrete dialog whose Settings() returns a map fixed at construction, so each test decides
// what the dialog itself adds to the owner's map on close.
class TestDialog : public CorvaneDialog
{
public:
    // The owner's map goes to the base by reference, and the tests read that same object after
    // close, so it has to outlive the dialog. The own map is a copy.
    TestDialog(VexaCache* cache, Map& map, QWidget* parent, bool remember, Map own = Map())
        : CorvaneDialog(cache, map, parent), mOwn(own)
    {
        // Has to be set before show(), because showing is when the stored place and size are
        // either used or ignored.
        SetRememberGeometry(remember);
    }
    Map Settings() const override { return mOwn; }

private:
    Map mOwn;
};

class DialogBase : public ::testing::Test
{
protected:
    VexaCache mCache{QStringLiteral("dialogs"), 0};
};

} // namespace

TEST_F(DialogBase, ShowPlacesTheDialogFromTheMap)
{
    QWidget parent;
    // With a parent, the dialog is expected 50 right of and 50 below it: (200, 300) gives (250,
    // 350). Without one the place is (100, 100). The parent is moved but never shown.
    parent.move(200, 300);
    struct Row
    {
        const char* name;
        bool withParent;
        bool remember;
        Map map;
        QRect expected;
    };
    const Row rows[] = {
        {"no parent", false, false, Map(), QRect(100, 100, 50, 50)},
        {"parent", true, false, Map(), QRect(250, 350, 50, 50)},
        {"remember, empty map", false, true, Map(), QRect(100, 100, 50, 50)},
        {"remember, parent, empty map", true, true, Map(), QRect(250, 350, 50, 50)},
        {"remember, stored", false, true,
         Map{{CorvaneDialog::Key_Pos, QPoint(10, 20)}, {CorvaneDialog::Key_Size, QSize(400, 300)}},
         QRect(10, 20, 400, 300)},
        {"stored but not remembering", false, false,
         Map{{CorvaneDialog::Key_Pos, QPoint(10, 20)}, {CorvaneDialog::Key_Size, QSize(400, 300)}},
         QRect(100, 100, 50, 50)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy, because the rows are const and the dialog takes a writable map. Comparing it
        // with the row afterwards proves that showing only reads the map.
        Map map = row.map;
        TestDialog d(&mCache, map, row.withParent ? &parent : nullptr, row.remember);
        d.show();
        EXPECT_EQ(d.geometry(), row.expected);
        EXPECT_EQ(map, row.map);
    }
    EXPECT_EQ(CorvaneDialog::Key_Pos, QStringLiteral("Key_DialogPosition"));
    EXPECT_EQ(CorvaneDialog::Key_Size, QStringLiteral("Key_DialogSize"));
}

TEST_F(DialogBase, LayoutMinimumWinsOverTheSmallDefault)
{
    Map map;
    TestDialog d(&mCache, map, nullptr, false);
    // Building the layout on the dialog installs it there, and addWidget hands the inner widget to
    // the dialog too, so neither is deleted by hand.
    auto* layout = new QVBoxLayout(&d);
    auto* big = new QWidget;
    big->setMinimumSize(300, 200);
    layout->addWidget(big);
    d.show();
    // The platform may nudge a window it enlarges; the place stays the default.
    EXPECT_LE((d.pos() - QPoint(100, 100)).manhattanLength(), 8);
    // At least, not exactly: the layout's margins come on top of the 300 x 200 the inner widget
    // asks for.
    EXPECT_GE(d.width(), 300);
    EXPECT_GE(d.height(), 200);
}

TEST_F(DialogBase, CloseRewritesTheMap)
{
    const Map own{{QStringLiteral("Key_Choice"), 4}};
    {
        // With remembering off, the stored position and the stale entry both go, and the map ends
        // up equal to the dialog's own settings.
        Map map{{CorvaneDialog::Key_Pos, QPoint(1, 2)}, {QStringLiteral("stale"), 1}};
        TestDialog d(&mCache, map, nullptr, false, own);
        d.show();
        EXPECT_TRUE(d.close());
        EXPECT_EQ(map, own);
    }
    {
        Map map{{CorvaneDialog::Key_Pos, QPoint(10, 20)}, {CorvaneDialog::Key_Size, QSize(400, 300)}};
        TestDialog d(&mCache, map, nullptr, true, own);
        d.show();
        // Moved after the show, so the saved (30, 40) can only come from the dialog's place at
        // closing, not from the stored (10, 20).
        d.move(30, 40);
        EXPECT_TRUE(d.close());
        EXPECT_EQ(map.value(CorvaneDialog::Key_Pos).toPoint(), QPoint(30, 40));
        EXPECT_EQ(map.value(CorvaneDialog::Key_Size).toSize(), QSize(400, 300));
        EXPECT_EQ(map.value(QStringLiteral("Key_Choice")).toInt(), 4);
        // Position, size and Key_Choice, with nothing else added.
        EXPECT_EQ(map.size(), 3);
    }
    {
        // The dialog's own entry wins over the stored size.
        Map map;
        // No window was given this size, so finding 7 x 8 in the map shows that Settings() is
        // applied over the measured geometry.
        const Map sized{{CorvaneDialog::Key_Size, QSize(7, 8)}};
        TestDialog d(&mCache, map, nullptr, true, sized);
        d.show();
        EXPECT_TRUE(d.close());
        EXPECT_EQ(map.value(CorvaneDialog::Key_Size).toSize(), QSize(7, 8));
        EXPECT_TRUE(map.contains(CorvaneDialog::Key_Pos));
    }
}

TEST_F(DialogBase, AcceptAndRejectLeaveTheMapAlone)
{
    const Map before{{QStringLiteral("stale"), 1}};
    for (bool accept : {true, false}) {
        Map map = before;
        // Remembering is on and the dialog has an entry of its own, so a write on either path
        // would show in the map. In Qt 5, accept() and reject() hide the dialog without sending a
        // close event.
        TestDialog d(&mCache, map, nullptr, true, Map{{QStringLiteral("Key_Choice"), 4}});
        d.show();
        if (accept)
            d.accept();
        else
            d.reject();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(map, before);
    }
}

TEST_F(DialogBase, NullCacheIsRefused)
{
    Map map;
    // Declared outside the try block so that it is already capturing when the constructor throws
    // and can still be read after the catch.
    LogCapture log;
    try {
        TestDialog d(nullptr, map, nullptr, false);
        ADD_FAILURE() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("VexaCache arg was NULL!")});
        EXPECT_EQ(e.Location(),
                  QStringLiteral("CorvaneDialog::CorvaneDialog(VexaCache *, QMap<QString, QVariant> &, QWidget *)"));
    }
    EXPECT_TRUE(log.Has("CorvaneDialog::CorvaneDialog"));
}
