// GoogleTest entry point for the test programs: a QCoreApplication (or, for
// widget tests, a QApplication) so that tests may use event loops, timers
// and sockets.
#ifdef CORVANE_GUI_TEST_MAIN
#include <QApplication>
using TestApplication = QApplication;

#include <cstdlib>

// GCC names a sanitizer build by macro, Clang by feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANE_SANITIZED 1
#endif
#endif

// Under the sanitizers only: Mesa's llvmpipe registers its JIT code's unwind
// tables while holding the unwinder's lock, and the sanitizers' full
// unwinding of an error report takes the same lock: a GL test would hang
// instead of reporting once a shader is compiled. Mesa's softpipe renderer,
// without the JIT, draws the same pixels; the programs a test starts
// inherit the choice. The driver stays loaded to the end of the process
// (cmake/SanitizerGLDriver.cpp).
//
// Allocation stacks use the sanitizers' default fast unwinding: the full
// one on every malloc made the widget tests' run several times longer, and
// the leaks that tests/lsan.supp names are matched by the allocating
// library, which the first frame of a fast stack names.
//
// An optimised tree keeps Mesa's default, llvmpipe, as the programs get it:
// softpipe (Mesa 22.3) reads a drawable it has just freed whenever a
// single-buffered window context is destroyed, which every GL widget of the
// suite is; the sanitizers' allocator keeps freed memory intact long enough
// to hide it, a plain build crashes.
static void UseSoftwareGLWithoutJit()
{
#if defined(CORVANE_SANITIZED)
    setenv("GALLIUM_DRIVER", "softpipe", 0);
    setenv("DRAW_USE_LLVM", "0", 0);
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
