// GoogleTest entry point for the test programs: a QCoreApplication (or, for
// widget tests, a QApplication) so that tests may use event loops, timers
// and sockets.
#ifdef CORVANE_GUI_TEST_MAIN
#include <QApplication>
using TestApplication = QApplication;

// Qt's offscreen platform never frees its screen and cursor; tests/lsan.supp
// names the plugin, which only shows in full allocation stacks (Qt is built
// without frame pointers), so widget test programs unwind fully on every
// malloc.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest discovery) needs no display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
#ifdef CORVANE_GUI_TEST_MAIN
    // With full unwinding on malloc, llvmpipe deadlocks: its shader JIT
    // registers unwind tables, and the next unwind takes libgcc's object lock
    // and mallocs under it, which unwinds again into the same lock (seen as a
    // window that stops responding once GL draws live data). The software
    // rasteriser without LLVM has no JIT.
    if (qEnvironmentVariableIsEmpty("GALLIUM_DRIVER"))
        qputenv("GALLIUM_DRIVER", "softpipe");
    if (qEnvironmentVariableIsEmpty("DRAW_USE_LLVM"))
        qputenv("DRAW_USE_LLVM", "0");
#endif
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
