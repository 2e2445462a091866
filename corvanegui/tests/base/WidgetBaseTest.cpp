// The widget, control and GUI-object bases: construction with and without a
// cache, the neutral hooks, the separator lines and the tool-tip event.
#include "CacheTestSupport.h"
#include "CorvaneControl.h"
#include "CorvaneException.h"
#include "CorvaneGuiObject.h"
#include "CorvaneWidget.h"
#include "VexaCache.h"
#include "VexaException.h"

#include <QFrame>
#include <QHelpEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Given to the constructors below and compared with what Options() returns.
const QMap<QString, QVariant> kSettings{{QStringLiteral("Key_Option"), 3}};

// Counts entries that contain the text, not occurrences: an entry holding it twice still adds one.
int Count(const QList<QByteArray>& entries, const QByteArray& needle)
{
    int n = 0;
    for (const QByteArray& e : entries)
        n += e.contains(needle) ? 1 : 0;
    return n;
}

// The cache is a fixture member, so each test gets a fresh one and it outlives the widgets made as
// locals in the test body.
class WidgetBase : public ::testing::Test
{
protected:
    VexaCache mCache{QStringLiteral("widgets"), 0};
};

} // namespace

TEST_F(WidgetBase, NullCacheIsRefusedWithOneErrorLine)
{
    // The widget's constructor is the expected location for the control row too, because the base
    // constructor runs first and throws before the control's own body starts.
    const QString where =
        QStringLiteral("CorvaneWidget::CorvaneWidget(VexaCache *, QWidget *, QMap<QString, QVariant>)");
    struct Row
    {
        const char* name;
        std::function<void()> make;
    };
    const Row rows[] = {
        {"widget", [] { CorvaneWidget w(nullptr, nullptr, kSettings); }},
        // A control reports what its base reports.
        {"control", [] { CorvaneControl c(nullptr, nullptr, kSettings); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture per row keeps the counts of exactly one from adding up over the two rows.
        LogCapture log;
        try {
            row.make();
            // Reached only if construction succeeded. It records a failure without leaving the
            // test, so the log checks and the next row still run.
            ADD_FAILURE() << "no exception";
        } catch (const CorvaneException& e) {
            EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("VexaCache arg was NULL!")});
            EXPECT_EQ(e.Location(), where);
        }
        const QList<QByteArray> entries = log.Entries();
        EXPECT_EQ(Count(entries, "VexaCache arg was NULL!"), 1);
        EXPECT_EQ(Count(entries, where.toUtf8()), 1);
    }
}

TEST_F(WidgetBase, WidgetsHaveTheirOwnIdentityAndNeutralHooks)
{
    CorvaneWidget a(&mCache, nullptr, kSettings);
    CorvaneWidget b(&mCache, nullptr, kSettings);
    EXPECT_NE(a.Uuid(), b.Uuid());
    EXPECT_FALSE(a.Uuid().isNull());
    // Less or equal, since two widgets built back to back can share a clock reading.
    EXPECT_LE(a.CreationTime(), b.CreationTime());
    EXPECT_EQ(a.Cache(), &mCache);
    EXPECT_EQ(a.Options(), kSettings);

    EXPECT_TRUE(a.Update());
    EXPECT_TRUE(a.Update(true));
    EXPECT_TRUE(a.Settings().isEmpty());
    // Loading changes neither map: Settings() stays empty, and Options() still holds what the
    // constructor was given.
    a.LoadSettings({{QStringLiteral("other"), 1}});
    EXPECT_TRUE(a.Settings().isEmpty());
    EXPECT_EQ(a.Options(), kSettings);
}

TEST_F(WidgetBase, ControlStartsVisibleEnabledWithDefaultColours)
{
    QWidget parent;
    // The parent owns the control and deletes it when the test ends, so there is no delete here.
    auto* c = new CorvaneControl(&mCache, &parent, kSettings);
    EXPECT_EQ(c->parentWidget(), &parent);
    EXPECT_TRUE(c->ControlsVisible());
    EXPECT_TRUE(c->ControlsEnabled());
    // The change count starts at one, not zero.
    EXPECT_EQ(c->ChangeCount(), 1u);
    EXPECT_EQ(c->Toolbar(), nullptr);
    EXPECT_EQ(c->ColorScheme().ExtraCount(), 0);
    EXPECT_FLOAT_EQ(c->ColorScheme().borderFocus[1], 1.0f);

    // A child reports itself visible only once its parent is shown, so the hide below needs this
    // first.
    parent.show();
    ASSERT_TRUE(c->isVisible());
    // The setters act on the widget itself, while the matching getters go on answering true.
    c->SetControlsVisible(false);
    EXPECT_FALSE(c->isVisible());
    c->SetControlsEnabled(false);
    EXPECT_FALSE(c->isEnabled());
    // The plain control keeps no flags of its own.
    EXPECT_TRUE(c->ControlsVisible());
    EXPECT_TRUE(c->ControlsEnabled());
    c->Draw();
}

TEST_F(WidgetBase, SeparatorLines)
{
    // A length of 0 leaves the line free to stretch, from a minimum of 0 up to Qt's own maximum.
    // Having no parent, it is owned by the pointer.
    std::unique_ptr<QFrame> h(CorvaneWidget::NewHLine(nullptr, 0));
    EXPECT_EQ(h->parentWidget(), nullptr);
    EXPECT_EQ(h->frameShape(), QFrame::HLine);
    EXPECT_EQ(h->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(h->minimumWidth(), 0);
    EXPECT_EQ(h->maximumWidth(), QWIDGETSIZE_MAX);

    QWidget parent;
    // A positive length fixes both bounds, along the line's own direction: height for a vertical
    // line, width for a horizontal one.
    QFrame* v = CorvaneWidget::NewVLine(&parent, 70);
    EXPECT_EQ(v->parentWidget(), &parent);
    EXPECT_EQ(v->frameShape(), QFrame::VLine);
    EXPECT_EQ(v->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(v->minimumHeight(), 70);
    EXPECT_EQ(v->maximumHeight(), 70);

    QFrame* sized = CorvaneWidget::NewHLine(&parent, 12);
    EXPECT_EQ(sized->minimumWidth(), 12);
    EXPECT_EQ(sized->maximumWidth(), 12);
}

TEST_F(WidgetBase, ToolTipEventPositions)
{
    // With no widget to map through, the global position repeats the local one.
    std::unique_ptr<QHelpEvent> bare(CorvaneControl::ToolTipEvent(QPoint(5, 7), nullptr));
    EXPECT_EQ(bare->type(), QEvent::ToolTip);
    EXPECT_EQ(bare->pos(), QPoint(5, 7));
    EXPECT_EQ(bare->globalPos(), QPoint(5, 7));

    QWidget w;
    w.move(40, 60);
    w.show();
    std::unique_ptr<QHelpEvent> mapped(CorvaneControl::ToolTipEvent(QPoint(5, 7), &w));
    EXPECT_EQ(mapped->pos(), QPoint(5, 7));
    // Compared with Qt's own mapping and not with 45, 67, because the window system need not place
    // the window exactly at 40, 60.
    EXPECT_EQ(mapped->globalPos(), w.mapToGlobal(QPoint(5, 7)));
}

TEST_F(WidgetBase, GuiObjectKeepsNoSettings)
{
    QObject parent;
    auto* o = new CorvaneGuiObject(&mCache, &parent, kSettings);
    EXPECT_EQ(o->parent(), &parent);
    EXPECT_TRUE(o->Settings().isEmpty());
    EXPECT_EQ(o->ColorSchemeIndex(), 1);
    o->UpdateColors();

    // Opened just before the refusal, so the entry found must come from it. The exception expected
    // here is VexaException, where the widgets throw CorvaneException.
    LogCapture log;
    EXPECT_THROW(CorvaneGuiObject(nullptr, nullptr, kSettings), VexaException);
    EXPECT_TRUE(log.Has("VexaCache arg was NULL"));
}
