// Mesa's llvmpipe registers its JIT code's unwind tables while holding the
// unwinder's lock, and the sanitizers' full unwinding on malloc (which the
// widget test main asks for) takes the same lock: the GL tests would hang.
// Mesa's softpipe renderer, without the JIT, draws the same pixels.
// The driver is also kept loaded to the end, so that the leak checker can
// still name it (tests/lsan.supp) when it reports the driver's own leaks.
#include <dlfcn.h>

#include <cstdlib>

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
