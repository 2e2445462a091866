// The forms and dialogs name their icons by resource path only, so nothing
// in this library would call into the resource bundle and a linker that
// drops unreferenced libraries (Debian's default) would leave the bundle out
// of every program that links only the forms: their icons would be null.
// Registering the bundle when this library loads keeps it linked and makes
// it present before any form is set up.
#include "CorvaneResources.h"

namespace {
const int gBundleRegistered = qInitResources_CorvaneResources();
} // namespace
