/*
 * Registers, replaces and removes thread descriptions and checks that the ordinary lists and the
 * copy kept for signal handlers agree. The QThread objects are never started; the tests use them
 * only as identities. SignalSafeTexts collects the whole copy through a callback, while
 * SignalSafeText looks up one thread. The registry is reached through static calls and shared by
 * the tests, so each test removes what it registered; a leftover entry would break the emptiness
 * and size checks of another.
 */
#include "VexaGlobals.h"
#include "VexaThreadRegistry.h"

#include <QThread>
#include <gtest/gtest.h>

#include <vector>

TEST(VexaThreadRegistry, RegisterReplaceAndRemove)
{
    QThread a, b;
    EXPECT_TRUE(VexaThreadRegistry::ThreadDescriptions().isEmpty());
    EXPECT_EQ(VexaThreadRegistry::ThreadDescription(&a), QString());

    VexaThreadRegistry::RegisterThread(&a, "First @ 1");
    // Registering a known thread again replaces its text, so after these three calls the size
    // below is 2, not 3.
    VexaThreadRegistry::RegisterThread(&a, "Second @ 2");
    VexaThreadRegistry::RegisterThread(&b, "Other @ 3");
    EXPECT_EQ(VexaThreadRegistry::ThreadDescription(&a),
              QStringLiteral("Thread[%1] Second @ 2").arg(ThreadToStr(&a)));
    EXPECT_EQ(VexaThreadRegistry::ThreadDescriptions().size(), 2);

    VexaThreadRegistry::RemoveThread(&a);
    // Removing a thread that is already gone must do nothing: b's entry has to survive.
    VexaThreadRegistry::RemoveThread(&a);
    EXPECT_EQ(VexaThreadRegistry::ThreadDescriptions(),
              QStringList{QStringLiteral("Thread[%1] Other @ 3").arg(ThreadToStr(&b))});
    VexaThreadRegistry::RemoveThread(&b);
    EXPECT_TRUE(VexaThreadRegistry::ThreadDescriptions().isEmpty());
}

namespace {

QStringList SignalSafeTexts()
{
    QStringList texts;
    // The lambda captures nothing, so the list it appends to travels through the untyped second
    // argument.
    VexaThreadRegistry::SignalSafeDescriptions(
        [](const char* text, void* list) { *static_cast<QStringList*>(list) << QString::fromUtf8(text); }, &texts);
    texts.sort();
    return texts;
}

QString SignalSafeText(QThread* thread)
{
    char text[VexaThreadRegistry::SignalSafeTextBytes];
    return VexaThreadRegistry::SignalSafeDescription(thread, text) ? QString::fromUtf8(text) : QStringLiteral("<none>");
}

} // namespace

// The copy a signal handler reads follows the registry through replacement
// and removal, and cuts long texts instead of overrunning.
TEST(VexaThreadRegistry, SignalSafeCopyFollowsTheRegistry)
{
    QThread a, b;
    VexaThreadRegistry::RegisterThread(&a, "First @ 1");
    VexaThreadRegistry::RegisterThread(&a, "Second @ 2");
    VexaThreadRegistry::RegisterThread(&b, QString(400, QLatin1Char('x')));
    // Sorted as the copy's texts are: the threads' addresses decide the order.
    QStringList expected{VexaThreadRegistry::ThreadDescription(&a),
                         VexaThreadRegistry::ThreadDescription(&b).left(VexaThreadRegistry::SignalSafeTextBytes - 1)};
    expected.sort();
    EXPECT_EQ(SignalSafeTexts(), expected);
    EXPECT_EQ(SignalSafeText(&a), VexaThreadRegistry::ThreadDescription(&a));

    VexaThreadRegistry::RemoveThread(&a);
    EXPECT_EQ(SignalSafeText(&a), QStringLiteral("<none>"));
    VexaThreadRegistry::RemoveThread(&b);
    EXPECT_TRUE(SignalSafeTexts().isEmpty());
}

// More threads than the copy holds: the registry keeps them all, the copy
// what fits, and removing frees room again.
TEST(VexaThreadRegistry, SignalSafeCopyWhenFull)
{
    // Three threads beyond the copy's capacity, so the two size checks below must differ by
    // exactly 3.
    const int n = VexaThreadRegistry::SignalSafeCapacity + 3;
    std::vector<QThread> threads(n);
    for (QThread& t : threads)
        VexaThreadRegistry::RegisterThread(&t, "many");
    EXPECT_EQ(VexaThreadRegistry::ThreadDescriptions().size(), n);
    EXPECT_EQ(SignalSafeTexts().size(), VexaThreadRegistry::SignalSafeCapacity);
    // This also removes the threads that found no room in the copy, which must work as for the
    // others.
    for (QThread& t : threads)
        VexaThreadRegistry::RemoveThread(&t);
    EXPECT_TRUE(SignalSafeTexts().isEmpty());
    QThread last;
    VexaThreadRegistry::RegisterThread(&last, "last");
    EXPECT_EQ(SignalSafeText(&last), VexaThreadRegistry::ThreadDescription(&last));
    VexaThreadRegistry::RemoveThread(&last);
}
