// The exception, the cache-bound object base and the thread base.
#include <gtest/gtest.h>

#include "CorvaneException.h"
#include "CorvaneObject.h"
#include "CorvaneThread.h"
#include "VexaCatalogFixture.h"
#include "VexaException.h"

namespace {

const QString kLoc = QStringLiteral("void Here(int)");

// The separator goes between the messages and also before the location, so one argument shapes the
// whole text.
TEST(CorvaneException, WhatJoinsMessagesAndLocation)
{
    struct Row
    {
        const char* name;
        CorvaneException ex;
        QString separator;
        QString text;
    };
    // An empty message and an empty list differ: the first is one message without text, so the
    // result starts with the separator, while the second falls back to the default text.
    const Row rows[] = {
        {"one message", CorvaneException(QStringLiteral("bad"), kLoc), QStringLiteral("\n\n"),
         QStringLiteral("bad\n\nvoid Here(int)")},
        {"empty message is kept", CorvaneException(QString(), kLoc), QStringLiteral("|"),
         QStringLiteral("|void Here(int)")},
        {"empty list gets the default", CorvaneException(QStringList(), kLoc), QStringLiteral("|"),
         QStringLiteral("Corvane Exception|void Here(int)")},
        {"several messages", CorvaneException(QStringList{"a", "b", "c"}, kLoc), QStringLiteral(", "),
         QStringLiteral("a, b, c, void Here(int)")},
        {"empty separator", CorvaneException(QStringList{"a", "b"}, kLoc), QString(),
         QStringLiteral("abvoid Here(int)")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(QString::fromLocal8Bit(row.ex.What(row.separator)), row.text) << row.name;
}

TEST(CorvaneException, ThrownByValueCaughtByReference)
{
    try {
        throw CorvaneException(QStringLiteral("disk gone"), kLoc);
    } catch (const std::exception& e) {
        // The cast finds the full type because the exception is caught by reference; catching
        // std::exception by value would slice it.
        const CorvaneException* ce = dynamic_cast<const CorvaneException*>(&e);
        ASSERT_NE(ce, nullptr);
        const CorvaneException copy(*ce);
        EXPECT_EQ(QString::fromLocal8Bit(copy.What(QStringLiteral(" @ "))),
                  QStringLiteral("disk gone @ void Here(int)"));
        EXPECT_EQ(copy.Location(), kLoc);
    }
}

TEST(CorvaneObject, KeepsACopyOfItsOptions)
{
    VexaCatalogFixture cache;
    QVariantMap options{{QStringLiteral("rate"), 30000}};
    CorvaneObject object(&cache, nullptr, options);
    // Added after construction, this key would show up in Settings() if the object shared the
    // caller's map.
    options.insert(QStringLiteral("later"), 1);
    EXPECT_EQ(object.Settings(), (QVariantMap{{QStringLiteral("rate"), 30000}}));
    EXPECT_EQ(object.Cache(), &cache);

    CorvaneObject plain(&cache);
    EXPECT_TRUE(plain.Settings().isEmpty());
}

TEST(CorvaneObject, NullCacheThrowsTheBaseException)
{
    QObject parent;
    EXPECT_THROW(CorvaneObject(nullptr, &parent), VexaException);
    // The parent pointer was valid, so a half-built child could have stayed registered with it.
    // The throw must leave none.
    EXPECT_TRUE(parent.children().isEmpty());
}

TEST(CorvaneThread, KeepsTheCacheButNoOptions)
{
    VexaCatalogFixture cache;
    // The options are not empty here, so the empty Settings() below shows that they were dropped.
    CorvaneThread thread(&cache, nullptr, QVariantMap{{QStringLiteral("x"), 1}});
    EXPECT_EQ(thread.Cache(), &cache);
    EXPECT_TRUE(thread.Settings().isEmpty());
    thread.Connect();
    // run() is QThread's: an event loop until asked to quit.
    thread.start();
    // This may run before the new thread has entered its event loop. QThread remembers the
    // request, and the loop then returns at once.
    thread.quit();
    // The thread has to be finished before it goes out of scope, since a QThread must not be
    // destroyed while running.
    EXPECT_TRUE(thread.wait(5000));
}

TEST(CorvaneThread, NullCacheThrowsAndLeavesNoThread)
{
    QObject parent;
    try {
        CorvaneThread thread(nullptr, &parent);
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("VexaCache arg was NULL!")});
        // The location is compared as literal text, so a changed constructor signature text has to
        // be changed here as well.
        EXPECT_EQ(e.Location(), QStringLiteral("CorvaneThread::CorvaneThread(const VexaCache *, QObject *, "
                                               "QMap<QString, QVariant>)"));
    }
    EXPECT_TRUE(parent.children().isEmpty());
}

} // namespace
