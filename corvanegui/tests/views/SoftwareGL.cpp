// Under the sanitizers only: Mesa's llvmpipe registers its JIT code's unwind
// tables while holding the unwinder's lock, and the sanitizers' full
// unwinding on malloc (which the widget test main asks for) takes the same
// lock: the GL tests would hang. Mesa's softpipe renderer, without the JIT,
// draws the same pixels. The driver is also kept loaded to the end, so that
// the leak checker can still name it (tests/lsan.supp) when it reports the
// driver's own leaks.
//
// An optimised tree keeps Mesa's default, llvmpipe, as the programs get it:
// softpipe (Mesa 22.3) reads a drawable it has just freed whenever a
// single-buffered window context is destroyed, which every GL widget of the
// suite is; the sanitizers' allocator keeps freed memory intact long enough
// to hide it, a plain build crashes.
#include <dlfcn.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
namespace {
struct SoftwareGL
{
    SoftwareGL()
    {
        setenv("GALLIUM_DRIVER", "softpipe", 0);
        setenv("DRAW_USE_LLVM", "0", 0);
        for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"})
            if (dlopen(path, RTLD_LAZY | RTLD_NODELETE))
                break;
    }
} softwareGL;
} // namespace
#endif
