// The Unit Mosaic program's entry: the viewer start-up with this program's
// values. Without a spike signal to show it ends with 1 after a "Corvane
// App Info" box; otherwise with the event loop's value.
#pragma once

struct ViewerProgram;

// The program's values for the viewer start-up.
ViewerProgram UnitmosaicProgram();
int UnitmosaicMain(int& argc, char** argv);
