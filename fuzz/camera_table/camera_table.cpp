// Feeds camera tables, as CORVANE_CAMERAS gives them, to the table's
// reader. Whatever the text, reading must not crash; a table read as valid
// must hold only what a capture can open (indices -1 to 9, modes and rates
// within their bounds, aliases of synthetic entries), and a malformed one
// must hold nothing and name the entry at fault.
#include "CorvaneCameraTable.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const CorvaneCameraTable t = CorvaneCameraTable::Parse(text);
    if (!t.IsValid()) {
        if (!t.Indices().isEmpty() || t.HasClockBase() || t.ErrorEntry().isEmpty())
            std::abort();
        return 0;
    }
    for (int i : t.Indices()) {
        const CorvaneCameraEntry* e = t.Entry(i);
        if (!e || i < -1 || i > 9)
            std::abort();
        if (e->kind == CorvaneCameraEntry::Alias) {
            const CorvaneCameraEntry* target = t.Entry(e->target);
            if (!target || target->kind != CorvaneCameraEntry::Synthetic)
                std::abort();
            continue;
        }
        if (e->mode.width() < 64 || e->mode.height() < 48 || e->mode.width() > 7680 || e->mode.height() > 4320 ||
            !(e->rate > 0 && e->rate <= 240) || !e->modes.contains(QSize(640, 480)) || !e->rates.contains(e->rate))
            std::abort();
        if (e->failFromMs >= 0 && e->failUntilMs <= e->failFromMs)
            std::abort();
    }
    for (int i = -3; i <= 11; ++i) {
        const int r = t.Resolve(i);
        if (r != -2 && !t.Entry(r))
            std::abort();
    }
    return 0;
}
