// Qt's offscreen platform never frees its screen and cursor; tests/lsan.supp
// names the plugin, which only shows in full allocation stacks (Qt is built
// without frame pointers), so the widget test programs unwind fully on every
// malloc.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
