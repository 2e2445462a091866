// Start-up helpers of the programs: the command line as log lines, and the
// one box with which an application reports that it could not start.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QApplication;

// "processing main() args", then "next arg [%1]" for every argument from
// argv[0] on. Interprets and changes nothing.
QStringList HandleMainArgs(int argc, char** argv);

// An application-modal box with the error pixmap, mainText as rich text and
// errorText below it, and an Ok button; returns once it is closed. Runs
// through the process's prompt.
void ShowStartupErrDialog(QString errorText, QString mainText);

// "Error Starting %1" with a program's display name.
QString StartupErrorHeading(const QString& displayName);

// Runs a program's start-up and event loop (body, which returns the exit
// code). A CorvaneException or VexaException thrown in it is logged at
// ERROR and shown as "Error Starting <displayName>" once body's locals,
// the window among them, are gone; the exit code is then errorExitCode.
int RunGuardedStartup(const QString& displayName, int errorExitCode, const std::function<int()>& body);

// Gives the application its style: the platform's, except that the check box
// of an item (trees, lists, tables) is drawn with the application's palette.
// The item views whose style sheet makes them transparent hand the check box
// a black base and text, which showed every box as a black square whatever
// its state. Call once, right after the application is made.
void SetApplicationStyle(QApplication& app);
