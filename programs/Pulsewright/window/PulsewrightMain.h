// The stimulation program's entry: the application object (the running one
// when a test calls it in process), the globals and the log, the argument
// boxes ("SHOW_ARGS" shows every argument, the program path first;
// "DELAYED_START" waits for OK), then the window with "APP_START_TIME="
// appended to its arguments, and the event loop. A start-up failure is
// logged and shown in one "Error Starting Pulse Wright Station" box, and the
// exit code is then 1; otherwise it is the event loop's. Every box goes
// through CorvanePrompt::Current().
#pragma once

int PulsewrightMain(int argc, char** argv);
