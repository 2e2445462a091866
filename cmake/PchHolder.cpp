// The one source of the targets that compile the suite's shared precompiled
// headers (cmake/CorvaneBuild.cmake, corvane_pch).
