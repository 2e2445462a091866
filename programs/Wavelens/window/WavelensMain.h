// The Wave Lens program's entry: the viewer start-up with this program's
// values. Without a spike signal it ends with 1 after a "Corvane App Info"
// box; with start-up arguments or a first channel it cannot show, with 1
// before anything shows; otherwise with the event loop's value.
#pragma once

struct ViewerProgram;

// The program's values for the viewer start-up.
ViewerProgram WavelensProgram();
int WavelensMain(int& argc, char** argv);
