// Linked into every program and widget test program of a sanitizer tree
// (cmake/CorvaneBuild.cmake, corvane_sanitizer_gl): keeps Mesa's software
// driver loaded until the process ends.
//
// Mesa unloads the driver when the X connection closes, before the leak
// checker runs at exit. What the driver keeps for the whole process then
// loses its last reference with the driver's data: the heap of executable
// memory that its vertex translation (softpipe without LLVM, as the tests
// draw) allocates on first use and never frees was reported as two leaked
// blocks of an "<unknown module>", which tests/lsan.supp cannot name, and a
// program that closed cleanly ended with exit code 1. Loaded to the end, the
// driver's data still holds it, and any other leak of the driver is named by
// it and matched in tests/lsan.supp; our own leaks stay errors.
#include <dlfcn.h>

#include <initializer_list>

namespace {

bool KeepGLDriverLoaded()
{
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"})
        if (dlopen(path, RTLD_LAZY | RTLD_NODELETE))
            return true;
    return false;
}

// Before main, so that no program's start-up needs a call of its own.
[[maybe_unused]] const bool gGLDriverKept = KeepGLDriverLoaded();

} // namespace
