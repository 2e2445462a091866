// In-process runs of the viewer programs' start-up for tests: argv made
// from a list, and a prompt that records each box with what had happened
// by the time it was asked.
#pragma once

#include "CorvaneScriptedPrompt.h"
#include "ViewerStartup.h"

#include <QByteArray>
#include <QDateTime>
#include <QThread>
#include <QList>
#include <QUdpSocket>

#include <functional>
#include <utility>
#include <vector>

namespace ViewerRun {

// Records each box with what had happened by then: whether a window
// existed and whether anything had been logged.
class RecordingPrompt : public CorvaneScriptedPrompt
{
public:
    // configPort: the log collector's port, bound by the test; windowAlive
    // tells whether the program's window exists.
    RecordingPrompt(QUdpSocket* configPort, std::function<bool()> windowAlive)
        : mConfig(configPort), mWindowAlive(std::move(windowAlive))
    {
    }
    struct Box
    {
        QString title, text, informative;
        QMessageBox::Icon icon;
        bool windowAlive;
        bool logOpened;
        qint64 askedAt;  // ms since the epoch
    };
    QList<Box> boxes;
    // How long a user takes to answer each box.
    int answerMs = 0;

    QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        boxes << Box{title, text, QString(), icon, mWindowAlive(), mConfig->hasPendingDatagrams(),
                     QDateTime::currentMSecsSinceEpoch()};
        QThread::msleep(ulong(answerMs));
        return CorvaneScriptedPrompt::Message(parent, icon, title, text, buttons, defaultButton);
    }
    int Exec(QDialog* dialog) override
    {
        const int code = CorvaneScriptedPrompt::Exec(dialog);
        const Question q = Last();
        boxes << Box{q.title, q.text, q.informative, q.icon, mWindowAlive(), mConfig->hasPendingDatagrams(),
                     QDateTime::currentMSecsSinceEpoch()};
        return code;
    }
    QStringList Texts() const
    {
        QStringList out;
        for (const Box& b : boxes)
            out << b.text;
        return out;
    }

private:
    QUdpSocket* mConfig;
    std::function<bool()> mWindowAlive;
};

// The program path that argv[0] gives.
const QString kPath = QStringLiteral("/opt/corvane/viewer");

// Runs the start-up on argv made of the program path and args.
inline int StartViewer(const ViewerProgram& program, const QStringList& args)
{
    QList<QByteArray> bytes{kPath.toLocal8Bit()};
    for (const QString& a : args)
        bytes << a.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    int argc = int(bytes.size());
    return RunViewerProgram(argc, argv.data(), program);
}

} // namespace ViewerRun
