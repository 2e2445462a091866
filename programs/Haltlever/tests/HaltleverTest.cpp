// The kill switch in process: its argument table (a bad one ends the process
// after the failure box, so those rows are death tests, the box answered
// through the window's own runner), the requests a press sends to a listener
// on the request-forward port of this test's network namespace, and the form
// as the offscreen platform lays it out.
#include "Haltlever.h"
#include "RequestPort.h"

#include "CorvaneResources.h"
#include "VexaGlobals.h"
#include "VexaStimSwitch.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QUdpSocket>

#include <cstdio>

#include <gtest/gtest.h>

using namespace HaltleverRequests;

namespace {

// Drives real Haltlever windows and checks the bytes they send as well as the widgets they show.
// The fixture binds the listening port before the test body runs; a test then builds a window,
// clicks its button through Press and drains the port with Take. The send happens inside the click
// and is queued on the loopback before it returns, so these tests read right after pressing
// without waiting. Two tables add the argument rows and the rows where the request goes past the
// main program to a socket playing the instrument. The path here merely fills argument 0; the
// property id is read from argument 1.
const QString kProgram = QStringLiteral("/opt/corvane/apps/Haltlever.app/Contents/MacOS/Haltlever");

// Answers the failure box as a user would (OK) after writing what it shows
// to standard error, where the death test reads it.
void AnswerFailureBox(QMessageBox* box)
{
    // Both images are brought to one format because QImage also compares formats, and the same
    // picture could otherwise count as different.
    const QImage shown = box->iconPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage bundled = QImage(QString::fromLatin1(Haltlever::FailureIcon)).convertToFormat(QImage::Format_ARGB32);
    // Shown rather than executed, so no nested event loop waits for a user. When this function
    // returns, FailAndExit goes on to end the process.
    box->show();
    QStringList buttons;
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) != QMessageBox::ActionRole)  // "Show Details..."
            buttons << b->text().remove(QLatin1Char('&'));
    // The constructor fails before SetupUI and before anyone shows the window, so this list should
    // stay empty.
    QStringList visible;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != box)
            visible << w->metaObject()->className();
    // The death test matches this line with a regular expression, so the wording and order of the
    // fields must change in both places together.
    std::fprintf(stderr, "failure box [%s] [%s] icon [%s] parent [%s] buttons [%s] other windows [%s]\n",
                 qPrintable(box->text()), qPrintable(box->detailedText()),
                 !bundled.isNull() && shown == bundled ? "bundled" : "other", box->parent() ? "some" : "none",
                 qPrintable(buttons.join(QLatin1Char(','))), qPrintable(visible.join(QLatin1Char(','))));
    std::fflush(stderr);
    box->button(QMessageBox::Ok)->click();
}

// GoogleTest builds a new fixture for each test, so the port is bound afresh before the body and
// released after it. The port number is fixed and not shared, so two such tests cannot hold it at
// once in one network namespace.
class HaltleverTest : public ::testing::Test
{
protected:
    // Registers the compiled-in images before the first test; the failure icon and the stop
    // picture are loaded from ":/corvane_global/" paths.
    static void SetUpTestSuite() { qInitResources_CorvaneResources(); }

    // A window of the given arguments, shown.
    std::unique_ptr<Haltlever> Window(const QStringList& args)
    {
        // This constructor reads the environment of the test process, so the route of the request
        // follows whatever is set there. Tests that need a fixed route pass their own environment
        // instead.
        auto w = std::make_unique<Haltlever>(QStringList{kProgram} + args, nullptr);
        w->show();
        return w;
    }
    static QPushButton* Button(Haltlever* w) { return w->findChild<QPushButton*>(QStringLiteral("btn_KillStim")); }
    // The click is handled before mouseClick returns: it runs OnKillStim, which asks for "off" on
    // processor 1.
    static void Press(Haltlever* w) { QTest::mouseClick(Button(w), Qt::LeftButton); }

    RequestPort mPort;
};

// ---------------------------------------------------------------------------
// The argument

struct ArgCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold just
    // letters, digits or underscores.
    const char* name;
    QStringList args;  // after the program path
    quint16 id;        // 0: failure box, exit code 1, nothing sent
};

class HaltleverArgs : public HaltleverTest, public ::testing::WithParamInterface<ArgCase>
{
};

TEST_P(HaltleverArgs, GiveThePropertyIdOrEndTheProgram)
{
    const ArgCase& c = GetParam();
    // Written as a number on purpose: the listener binds the same constant, so a changed port
    // would otherwise go unnoticed here.
    ASSERT_EQ(Vexa::ReqFwdPort, 2057);
    EXPECT_EQ(Haltlever::PropIdFromArgs(QStringList{kProgram} + c.args), c.id);
    if (c.id == 0) {
        // In this style the child runs the test binary again and enters this test from its start,
        // with a fixture of its own that cannot bind the port its parent holds. The check of Bound
        // therefore comes after the death test; placed before it, the child would return early and
        // never reach the statement.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The runner is set inside the statement, so it exists in the child alone. Should the
        // constructor return, the child leaves with code 0 and the expected exit code does not
        // match.
        EXPECT_EXIT(
            {
                Haltlever::SetFailureBoxRunner(AnswerFailureBox);
                Haltlever w(QStringList{kProgram} + c.args, nullptr);
                std::fprintf(stderr, "the window was built\n");
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(Haltlever::ExitNoProperty),
            "failure box \\[Halt Lever Failure\\] \\[Unable to connect to the OPX\\] icon \\[bundled\\] "
            "parent \\[none\\] buttons \\[OK\\] other windows \\[\\]\n");
        // The child has ended, so anything it sent is queued here by now.
        ASSERT_TRUE(mPort.Bound());
        EXPECT_TRUE(mPort.Take().isEmpty());
        return;
    }
    ASSERT_TRUE(mPort.Bound());
    auto w = Window(c.args);
    Press(w.get());
    const QList<QNetworkDatagram> got = mPort.Take();
    ASSERT_EQ(got.size(), 1);
    // PressFor writes the id low byte first at bytes 10 and 11: 123 gives 7B 00, 65535 gives FF
    // FF.
    EXPECT_EQ(got[0].data(), PressFor(c.id));
}

// PropIdFromArgs parses a decimal int, which gives 0 on failure, and keeps the low 16 bits. So
// 65536 (0x10000) becomes 0 and is refused, 65537 becomes 1, and -1 becomes 0xFFFF, which is
// 65535. A list with nothing after the program path gives 0 without parsing.
const ArgCase kArgs[] = {
    {"None", {}, 0},
    {"Zero", {"0"}, 0},
    {"NotANumber", {"abc"}, 0},
    {"Empty", {""}, 0},
    {"TrailingLetters", {"123abc"}, 0},
    {"HexIsNotDecimal", {"0x7B"}, 0},
    {"LowBitsZero", {"65536"}, 0},
    {"BeyondInt", {"4294967419"}, 0},  // 2^32 + 123: not taken for 123
    {"Decimal", {"123"}, 123},
    {"LowBitsCount", {"65537"}, 1},
    {"MinusOne", {"-1"}, 65535},
    {"ExtraArgumentsIgnored", {"123", "0", "abc"}, 123},
    {"OnlyTheFirstCounts", {"abc", "123"}, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, HaltleverArgs, ::testing::ValuesIn(kArgs),
                         [](const ::testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Presses

TEST_F(HaltleverTest, OnePressSendsOneRequestByteForByte)
{
    ASSERT_TRUE(mPort.Bound());
    auto w = Window({"123"});
    Press(w.get());
    const QList<QNetworkDatagram> got = mPort.Take();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].data(), kPressFor123);
    EXPECT_EQ(got[0].senderAddress(), QHostAddress(QHostAddress::LocalHost));
}

TEST_F(HaltleverTest, EveryPressSendsTheSameRequestAndTheWindowStays)
{
    ASSERT_TRUE(mPort.Bound());
    auto w = Window({"123"});
    for (int i = 0; i < 3; ++i)
        Press(w.get());
    const QList<QNetworkDatagram> got = mPort.Take();
    // The datagrams wait in the socket until Take, so three presses must give exactly three: none
    // is merged with or held back by an earlier one.
    ASSERT_EQ(got.size(), 3);
    for (const QNetworkDatagram& d : got)
        EXPECT_EQ(d.data(), kPressFor123);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(Button(w.get())->isEnabled());
    EXPECT_FALSE(Button(w.get())->isDown());
}

TEST_F(HaltleverTest, APressWithNobodyListeningReturnsAndTheWindowStaysUsable)
{
    // Frees the port as well as silencing it; the second listener below could not bind while this
    // one held it.
    mPort.Close();
    auto w = Window({"123"});
    for (int i = 0; i < 3; ++i)
        Press(w.get());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(Button(w.get())->isEnabled());

    // The main program comes back: the next press reaches it.
    RequestPort again;
    ASSERT_TRUE(again.Bound());
    Press(w.get());
    const QList<QNetworkDatagram> got = again.Take();
    // Exactly one: the three presses made while nobody listened are not kept and sent later.
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].data(), kPressFor123);
}

// The loopback's address taken away in this test's own namespace: the socket
// cannot send, and the user must not take the press for a stop.
TEST_F(HaltleverTest, ARequestTheSocketCannotSendIsShownInTheWindowUntilOneIsSent)
{
    if (qEnvironmentVariableIsEmpty("CORVANE_ISOLATE_NS"))
        GTEST_SKIP() << "takes the loopback's address away: only in a network namespace of its own";
    ASSERT_TRUE(mPort.Bound());
    auto w = Window({"123"});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto* failure = w->findChild<QLabel*>(QStringLiteral("label_SendFailure"));
    ASSERT_TRUE(failure);
    Press(w.get());
    // A press that works comes first, so the failure seen below is due to the missing address and
    // not to the setup.
    ASSERT_EQ(mPort.Take().size(), 1);
    EXPECT_FALSE(failure->isVisible());

    ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"addr", "del", "127.0.0.1/8", "dev", "lo"}), 0);
    Press(w.get());
    // The results are copied and the address put back before they are judged. A failing ASSERT
    // returns at once, and would leave the loopback without its address for whatever runs next in
    // this namespace.
    const bool shown = failure->isVisible();
    const QString text = failure->text();
    const QString tip = failure->toolTip();
    // What a socket of the test says at the same moment.
    QUdpSocket probe;
    const bool probeSent = probe.writeDatagram(kPressFor123, QHostAddress::LocalHost, Vexa::ReqFwdPort) >= 0;
    const QString reason = probe.errorString();
    ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"addr", "add", "127.0.0.1/8", "dev", "lo"}), 0);
    ASSERT_FALSE(probeSent);
    EXPECT_TRUE(shown);
    // ShowLine may shorten this message to fit the label, so equality with the full text also
    // shows that nothing was cut.
    EXPECT_EQ(text, QString::fromLatin1(Haltlever::SendFailureText).arg(reason));
    EXPECT_EQ(tip, QString::fromLatin1(Haltlever::SendFailureTip).arg(reason));
    // Whole, under the button and inside the window.
    EXPECT_LE(failure->fontMetrics().horizontalAdvance(text), failure->width()) << qPrintable(text);
    const QRect at(failure->mapTo(w.get(), QPoint(0, 0)), failure->size());
    EXPECT_TRUE(w->rect().contains(at));
    EXPECT_GE(at.top(), Button(w.get())->mapTo(w.get(), QPoint(0, Button(w.get())->height())).y());
    EXPECT_GE(failure->height(), failure->fontMetrics().height());
    EXPECT_TRUE(Button(w.get())->isEnabled());
    // The address is back by now, so an empty port shows that the failed request was not queued
    // for a later send.
    EXPECT_TRUE(mPort.Take().isEmpty());

    // The next press goes out and the line goes.
    Press(w.get());
    const QList<QNetworkDatagram> got = mPort.Take();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].data(), kPressFor123);
    EXPECT_FALSE(failure->isVisible());
}

TEST_F(HaltleverTest, TheSwitchCarriesTheProcessorAndTheFlagItIsGiven)
{
    ASSERT_TRUE(mPort.Bound());
    auto w = Window({"123"});
    // Called directly because the button itself can ask for nothing but "off" on processor 1.
    w->SetGlobalStimEnable(true, 2);
    const QList<QNetworkDatagram> got = mPort.Take();
    ASSERT_EQ(got.size(), 1);
    QByteArray on = kPressFor123;
    // Byte 8 is the processor, and byte 16 is the low byte of the fifth four-byte word, the value.
    // Writing to the copy leaves kPressFor123 as it was.
    on[8] = 2;
    on[16] = 1;
    EXPECT_EQ(got[0].data(), on);
}

// ---------------------------------------------------------------------------
// Past the main program: the route the stimulation program gives, and the
// instrument's answer on the screen

// An instrument on the loopback (a socket of this test) that takes the
// request; its answer comes to the port of the route, which the switch holds
// while it waits (the main program gone).
struct PastMainCase
{
    const char* name;
    bool answers;
    const char* shown;
};

class HaltleverPastTheMainProgram : public HaltleverTest, public ::testing::WithParamInterface<PastMainCase>
{
};

TEST_P(HaltleverPastTheMainProgram, APressGoesStraightToTheInstrumentAndTheWindowSaysWhatItAnswered)
{
    const PastMainCase& c = GetParam();
    ASSERT_TRUE(mPort.Bound());
    QUdpSocket instrument;
    ASSERT_TRUE(instrument.bind(QHostAddress(QHostAddress::LocalHost), 0));
    // Borrows a port number from the system and gives it back, so that the switch can bind it for
    // the answers. The number is read before the close, which resets it.
    QUdpSocket free;
    ASSERT_TRUE(free.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 answerPort = free.localPort();
    free.close();
    // Starts empty, so it names no cache prefix and the window attaches none: the answer can come
    // just from the network.
    QProcessEnvironment env;
    env.insert(QLatin1String(VexaStimSwitch::EnvRequests), QStringLiteral("127.0.0.1:%1").arg(instrument.localPort()));
    env.insert(QLatin1String(VexaStimSwitch::EnvAnswers), QString::number(answerPort));
    Haltlever w(QStringList{kProgram, QStringLiteral("123")}, env, nullptr);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* line = w.findChild<QLabel*>(QStringLiteral("label_SendFailure"));
    ASSERT_TRUE(line);
    // Started before the press, so the time measured cannot be shorter than the switch's own wait.
    QElapsedTimer since;
    since.start();
    Press(&w);

    ASSERT_TRUE(TestUtil::WaitUntil([&] { return instrument.hasPendingDatagrams(); }, 5000));
    EXPECT_EQ(instrument.receiveDatagram().data(), kPressFor123);
    EXPECT_TRUE(mPort.Take().isEmpty()) << "nothing goes to the main program";
    if (c.answers) {
        // The answer echoes the request: the same property id and a value word of 0, so the
        // instrument reports the "off" that was asked for.
        QByteArray answer = kPressFor123;
        answer[1] = 1;  // from processor 1, module 0
        instrument.writeDatagram(answer, QHostAddress(QHostAddress::LocalHost), answerPort);
    }
    // The successful send has hidden the line, so it turns visible when the switch reports. The
    // silent row has to outlast the whole ConfirmMsec; the extra five seconds are slack.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return line->isVisible(); }, VexaStimSwitch::ConfirmMsec + 5000));
    EXPECT_EQ(line->text(), QString::fromLatin1(c.shown));
    if (!c.answers)
        EXPECT_GE(since.elapsed(), VexaStimSwitch::ConfirmMsec);
    // Whole, on its line under the button and inside the window, and not
    // smaller than the least size.
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width()) << qPrintable(line->text());
    EXPECT_GE(line->height(), line->fontMetrics().height());
    // ShowLine tries 11, 10, 9 and then 8 pixels, and stops at 8 whether or not the text fits. The
    // width check above is therefore what proves the text whole.
    EXPECT_GE(line->font().pixelSize(), 8);
    const QRect at(line->mapTo(&w, QPoint(0, 0)), line->size());
    EXPECT_TRUE(w.rect().contains(at));
    EXPECT_GE(at.top(), Button(&w)->mapTo(&w, QPoint(0, Button(&w)->height())).y());
    EXPECT_TRUE(Button(&w)->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Table, HaltleverPastTheMainProgram,
    ::testing::Values(PastMainCase{"Answered", true, Haltlever::ConfirmedText},
                      PastMainCase{"Silent", false, VexaStimSwitch::NotConfirmedText}),
    [](const ::testing::TestParamInfo<PastMainCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The form

TEST_F(HaltleverTest, TheFormIsLaidOutAsDrawn)
{
    auto w = Window({"123"});
    // Sizes and positions inside the window are settled once it is shown and laid out, so they are
    // read after this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_EQ(w->objectName(), "Haltlever");
    EXPECT_EQ(w->windowTitle(), "");
    EXPECT_EQ(w->size(), QSize(320, 280));
    EXPECT_EQ(w->minimumSize(), QSize(320, 280));
    EXPECT_EQ(w->maximumSize(), QSize(320, 280));
    EXPECT_EQ(w->pos(), QPoint(0, 0));
    EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(0, 0));

    QWidget* central = w->centralWidget();
    ASSERT_TRUE(central);
    EXPECT_EQ(central->objectName(), "centralWidget");
    auto* column = qobject_cast<QVBoxLayout*>(central->layout());
    ASSERT_TRUE(column);
    EXPECT_EQ(column->objectName(), "verticalLayout");
    EXPECT_EQ(column->spacing(), 0);
    // The 20 pixels at the bottom are the room ShowLine uses for its one line; a smaller margin
    // would cut it.
    EXPECT_EQ(column->contentsMargins(), QMargins(6, 6, 6, 20));
    EXPECT_EQ(column->stretch(0), 1);
    // The label for failures and answers is a child of the same widget but not an item of this
    // layout, so it must not be counted here.
    ASSERT_EQ(column->count(), 3);

    auto* label = qobject_cast<QLabel*>(column->itemAt(0)->widget());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->objectName(), "label");
    EXPECT_EQ(label->text(), "Stimulation Safety Switch");
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(label->minimumHeight(), 30);
    EXPECT_EQ(label->maximumHeight(), 30);
    EXPECT_EQ(label->height(), 30);
    // The title is not cut (its condensed face is in scripts/debian-packages.txt).
    EXPECT_LE(label->sizeHint().width(), label->width());
    QSpacerItem* gap = column->itemAt(1)->spacerItem();
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->sizeHint(), QSize(20, 6));
    EXPECT_EQ(gap->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    QWidget* row = column->itemAt(2)->widget();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->objectName(), "widget");
    auto* rowLayout = qobject_cast<QHBoxLayout*>(row->layout());
    ASSERT_TRUE(rowLayout);
    EXPECT_EQ(rowLayout->objectName(), "horizontalLayout");
    ASSERT_EQ(rowLayout->count(), 3);
    ASSERT_TRUE(rowLayout->itemAt(0)->spacerItem() && rowLayout->itemAt(2)->spacerItem());
    EXPECT_EQ(rowLayout->itemAt(0)->sizeHint(), QSize(20, 16));
    EXPECT_EQ(rowLayout->itemAt(2)->sizeHint(), QSize(22, 20));
    QWidget* holder = rowLayout->itemAt(1)->widget();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->objectName(), "widget_2");
    ASSERT_TRUE(holder->layout());
    EXPECT_EQ(holder->layout()->objectName(), "horizontalLayout_2");

    QPushButton* button = Button(w.get());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->parentWidget(), holder);
    EXPECT_EQ(button->text(), "");
    EXPECT_EQ(button->size(), QSize(200, 200));
    EXPECT_EQ(button->minimumSize(), QSize(200, 200));
    EXPECT_EQ(button->maximumSize(), QSize(200, 200));
    EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(button->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(button->iconSize(), QSize(200, 200));
    const QImage stop(QStringLiteral(":/corvane_global/gfx-Fnctnbuttns-stop.png"));
    // Two null images compare equal, so a picture missing from the resources could pass the next
    // check without this one.
    ASSERT_FALSE(stop.isNull());
    // Asked for at the picture's own size, so that scaling does not change the pixels being
    // compared.
    EXPECT_EQ(button->icon().pixmap(stop.size()).toImage().convertToFormat(QImage::Format_ARGB32),
              stop.convertToFormat(QImage::Format_ARGB32));
    // The whole button lies inside the window.
    EXPECT_TRUE(w->rect().contains(QRect(button->mapTo(w.get(), QPoint(0, 0)), button->size())));
}

} // namespace
