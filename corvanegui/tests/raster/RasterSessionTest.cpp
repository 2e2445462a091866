// A user's run of the chart recorder in the test window against the
// simulator: the simulator with the full model and the server host as child
// processes, the view over a signal set of this process's client, its panel
// fed by its own signal server and driven by the test's ticks. After every
// step the rows, the set's selection and the set's highlight agree. With
// CORVANE_SCREENSHOT_DIR set the window is saved there.
#include "CorvaneScriptedPrompt.h"
#include "GLTestSupport.h"
#include "LiveNetwork.h"
#include "RasterTestWindow.h"
#include "VexaGlobals.h"
#include "VexaSignalSet.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

quint32 SigGuid(quint32 p, quint32 m, quint32 s, quint32 i)
{
    return p << 24 | m << 16 | s << 8 | i;
}

class RasterSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitAppGlobals(5, 0);
        std::string why;
        ASSERT_TRUE(net.Start(QStringLiteral("full"), &why)) << why;
        set = std::make_unique<VexaSignalSet>(net.client.get(), VexaSignalSet::NoneSelected, QList<quint32>());
        win = std::make_unique<RasterTestWindow>(net.client.get(), set.get());
        win->resize(1200, 700);
        ASSERT_TRUE(GLTest::ShowAndWait(win.get()));
        QApplication::setActiveWindow(win.get());
        gl = win->view->Panel();
    }
    void TearDown() override
    {
        win.reset();
        set.reset();
    }

    // Ticks as the host's timer would, until done or 20 s.
    bool TickUntil(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            win->view->Update();
            QApplication::processEvents();
            if (done())
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            win->view->Update();
            QTest::qWait(20);
        }
    }
    QList<quint32> Rows() const
    {
        QList<quint32> rows;
        for (const QVariant& v : gl->Settings().value(RasterGLPanel::KEY_SelectedSigs).toList())
            rows << v.toUInt();
        return rows;
    }
    static QList<quint32> Sorted(QList<quint32> l)
    {
        std::sort(l.begin(), l.end());
        return l;
    }
    // Rows and selection hold the same signals; the panel's highlight is
    // the set's.
    void ExpectAgreement(const char* step)
    {
        const QList<quint32> rows = Rows();
        EXPECT_EQ(Sorted(rows), Sorted(set->SelectedSubset())) << step;
        EXPECT_EQ(Sorted(gl->HighlightedSignalGUIDs()), Sorted(set->HighlightedSubset())) << step;
        EXPECT_EQ(rows.size(), QSet<quint32>(rows.begin(), rows.end()).size()) << step;
    }
    // A panel point inside row r.
    QPoint RowPoint(int r) const
    {
        for (int y = 0; y < gl->height(); ++y)
            if (gl->IndexesOfGroupsAtGLPanelY(y) == QList<int>{r})
                return QPoint(gl->width() / 2, y + 2);
        ADD_FAILURE() << "row " << r << " not visible";
        return QPoint();
    }

    TestUtil::LiveNetwork net;
    std::unique_ptr<VexaSignalSet> set;
    std::unique_ptr<RasterTestWindow> win;
    RasterGLPanel* gl = nullptr;
};

TEST_F(RasterSession, AUsersRunKeepsRowsSelectionAndHighlightInStep)
{
    // Raw and LFP of eight channels of the first processing module.
    QList<quint32> chosen;
    for (quint32 i = 0; i < 8; ++i)
        chosen << SigGuid(1, 2, 1, i) << SigGuid(1, 2, 2, i);
    for (quint32 g : chosen)
        ASSERT_TRUE(set->SetSelected(g, true, true)) << std::hex << g;
    ASSERT_TRUE(TickUntil([&] { return Rows().size() == 16 && gl->TotalHeight() > 0; }));
    ASSERT_TRUE(TickUntil([&] { return !gl->Picture().isNull(); }));
    ExpectAgreement("selected");

    RasterToolBar* bar = win->view->ToolBar();
    bar->mGroupBySourceAct->trigger();
    Ticks(3);
    ExpectAgreement("grouped by source");
    EXPECT_FALSE(bar->mGroupBySourceAct->isEnabled());

    QTest::mouseClick(gl, Qt::LeftButton, Qt::NoModifier, RowPoint(1));
    QTest::mouseClick(gl, Qt::LeftButton, Qt::ControlModifier, RowPoint(3));
    const QList<quint32> rows = Rows();
    const QList<quint32> picked{rows.at(1), rows.at(3)};
    EXPECT_EQ(Sorted(gl->HighlightedSignalGUIDs()), Sorted(picked));
    ASSERT_TRUE(TickUntil([&] { return bar->mMoveDownAct->isEnabled(); }));
    ExpectAgreement("two highlighted");
    EXPECT_TRUE(bar->mHeightEqualAct->isEnabled());

    const QVariantList heightsBefore = gl->Settings().value(RasterGLPanel::KEY_LineHights).toList();
    QTest::keyClick(gl, Qt::Key_P, Qt::ControlModifier);
    Ticks(3);
    const QVariantList heights = gl->Settings().value(RasterGLPanel::KEY_LineHights).toList();
    for (int i = 0; i < rows.size(); ++i) {
        if (picked.contains(rows.at(i)))
            EXPECT_GT(heights.at(i).toInt(), heightsBefore.at(i).toInt()) << i;
        else
            EXPECT_EQ(heights.at(i).toInt(), heightsBefore.at(i).toInt()) << i;
    }
    ExpectAgreement("taller");

    QTest::keyClick(gl, Qt::Key_Down, Qt::AltModifier);
    Ticks(3);
    QList<quint32> moved = rows;
    moved.move(1, 2);
    moved.move(3, 4);
    EXPECT_EQ(Rows(), moved);
    EXPECT_TRUE(bar->mGroupBySourceAct->isEnabled());
    ExpectAgreement("moved down");

    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        Ticks(50);
        QDir().mkpath(dir);
        win->Screenshot().save(dir + QStringLiteral("/raster-view.png"));
    }

    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    prompt.AnswerMenu(QStringLiteral("Remove Lines"));
    const QPoint at = RowPoint(2);
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, gl->mapToGlobal(at));
    QApplication::sendEvent(gl, &e);
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Remove Lines"));
    Ticks(3);
    for (quint32 g : picked) {
        EXPECT_FALSE(set->SelectedSubset().contains(g));
        EXPECT_FALSE(Rows().contains(g));
    }
    EXPECT_EQ(Rows().size(), 14);
    ExpectAgreement("removed");
    EXPECT_FALSE(bar->mMoveDownAct->isEnabled());
}

} // namespace
