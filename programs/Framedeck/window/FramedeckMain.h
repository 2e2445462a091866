// The camera viewer's entry: the viewer programs' start-up (ViewerStartup.h)
// with Framedeck's values: display name "Frame Deck", its icon, the hold box
// before anything else, the title set to the display name, no no-signals
// box, and exit status -1 after a start-up error.
#pragma once

struct ViewerProgram;

ViewerProgram FramedeckProgram();
int FramedeckMain(int& argc, char** argv);
