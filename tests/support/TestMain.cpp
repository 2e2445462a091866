// GoogleTest entry point for the test programs: a QCoreApplication (or, for
// widget tests, a QApplication) so that tests may use event loops, timers
// and sockets.
#ifdef CORVANE_GUI_TEST_MAIN
#include <QApplication>
using TestApplication = QApplication;

#include <dlfcn.h>

#include <cstdlib>

// Qt's offscreen platform never frees its screen and cursor; tests/lsan.supp
// names the plugin, which only shows in full allocation stacks (Qt is built
// without frame pointers), so widget test programs unwind fully on every
// malloc.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

// Under the sanitizers only: Mesa's llvmpipe registers its JIT code's unwind
// tables while holding the unwinder's lock, and the full unwinding on malloc
// asked for above takes the same lock: a GL test hangs once a shader is
// compiled (a window that stops responding as live data is drawn). Mesa's
// softpipe renderer, without the JIT, draws the same pixels. The driver is
// kept loaded to the end, so that the leak checker can still name it
// (tests/lsan.supp) when it reports the driver's own leaks.
//
// An optimised tree keeps Mesa's default, llvmpipe, as the programs get it:
// softpipe (Mesa 22.3) reads a drawable it has just freed whenever a
// single-buffered window context is destroyed, which every GL widget of the
// suite is; the sanitizers' allocator keeps freed memory intact long enough
// to hide it, a plain build crashes.
static void UseSoftwareGLWithoutJit()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    setenv("GALLIUM_DRIVER", "softpipe", 0);
    setenv("DRAW_USE_LLVM", "0", 0);
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"})
        if (dlopen(path, RTLD_LAZY | RTLD_NODELETE))
            break;
#endif
}
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
static void UseSoftwareGLWithoutJit() {}
#endif
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest discovery) needs no display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    UseSoftwareGLWithoutJit();
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
