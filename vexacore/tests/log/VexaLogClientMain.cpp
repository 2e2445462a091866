// A program that logs to the collector the way an application does, for the
// collector's tests. Usage:
//   vexalog_client <client id> <program name> <main program start ms> <entries> [copy] [debug]
// It announces itself, prints "ready", waits for one line on its standard
// input, logs the entries at INFO (copied to the main log with "copy"),
// closes its log and ends. With "debug" its threshold is DEBUG.
#include "VexaGlobals.h"
#include "VexaLogger.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: vexalog_client <client id> <name> <main start ms> <entries> [copy] [debug]\n");
        return 2;
    }
    const quint8 id = quint8(args[1].toUInt());
    const QString name = args[2];
    const int entries = args[4].toInt();
    const bool copy = args.contains(QStringLiteral("copy"));
    const bool debug = args.contains(QStringLiteral("debug"));

    InitAppGlobals(id, args[3].toLongLong());
    VexaLogger::StartLog(id, name, VexaLogger::LogFilePath(true), debug ? VexaLogger::LOG_DEBUG : VexaLogger::LOG_INFO);
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    std::getline(std::cin, line);
    for (int i = 0; i < entries; ++i)
        VexaLogger::LogInfo(QStringLiteral("entry %1 of %2").arg(QString::number(i), name),
                            QStringLiteral("int main(int, char **)"), copy);
    VexaLogger::CloseLog(id);
    return 0;
}
