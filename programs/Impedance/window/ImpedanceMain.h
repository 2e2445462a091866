// The impedance program's entry: the application object, the globals and
// the log, the argument boxes ("SHOW_ARGS" shows every argument, the
// program path first; "DELAYED_START" waits for OK), then the window and
// the event loop. A start-up failure is logged and shown in one "Error
// Starting Ohm Sentry" box, and the exit code is then 1; otherwise it is
// the event loop's. Every box goes through CorvanePrompt::Current(), so a
// test program can answer them.
#pragma once

int ImpedanceMain(int argc, char** argv);
