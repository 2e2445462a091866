// A home folder of its own for the runs of the real Corvane (and the
// programs it starts) in one test: settings files, sample data, logs and the
// single-instance lock start from nothing.
#pragma once

#include "ChildProcess.h"
#include "TestUtil.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

namespace TestUtil {

class CorvaneHome
{
public:
    CorvaneHome() { QDir().mkpath(ConfigDir()); }

    bool Valid() const { return mDir.isValid() && QFileInfo(ConfigDir()).isDir(); }
    QString Path() const { return mDir.path(); }
    QString ConfigDir() const { return mDir.path() + QStringLiteral("/.config"); }
    QString Ini(const QString& application) const
    {
        return ConfigDir() + QStringLiteral("/Velmar/") + application + QStringLiteral(".ini");
    }

    // The environment of a program run with this home, on the X display.
    QProcessEnvironment Env() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), Path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), ConfigDir());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    bool Start(ChildProcess& child, const QStringList& args,
               const QString& program = TestUtil::AppPath(QStringLiteral("Corvane"))) const
    {
        child.Process().setProcessEnvironment(Env());
        return child.Start(program, args);
    }
    // Corvane started with a sanitizer's report written into the home
    // folder (its output goes nowhere); SanitizerReports reads them.
    bool StartReporting(ChildProcess& child, const QStringList& args) const
    {
        QProcessEnvironment env = Env();
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":log_path=") + Path() +
                                                       QStringLiteral("/sanitizer"));
        child.Process().setProcessEnvironment(env);
        return child.Start(TestUtil::AppPath(QStringLiteral("Corvane")), args);
    }
    // The sanitizer's report files, with what they say in text.
    QStringList SanitizerReports(QByteArray* text) const
    {
        const QStringList found = QDir(Path()).entryList({QStringLiteral("sanitizer*")}, QDir::Files);
        text->clear();
        for (const QString& name : found) {
            QFile f(Path() + QLatin1Char('/') + name);
            if (f.open(QIODevice::ReadOnly))
                *text += f.readAll();
        }
        return found;
    }

    // Every log of every run so far, one after the other (the NUL byte that
    // ends each entry made a blank).
    QByteArray Logs() const
    {
        QByteArray text;
        QDirIterator it(Path() + QStringLiteral("/Corvane/logFiles"), {QStringLiteral("*.log")}, QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                text += f.readAll().replace('\0', ' ');
        }
        return text;
    }
    // Waits until the logs hold the text count times; gives up early when
    // the program ended.
    bool WaitLogCount(const QProcess& program, const QByteArray& text, int count, int ms) const
    {
        WaitUntil([&] { return Logs().count(text) >= count || program.state() == QProcess::NotRunning; }, ms);
        return Logs().count(text) >= count;
    }
    bool WaitLogCount(ChildProcess& child, const QByteArray& text, int count, int ms) const
    {
        return WaitLogCount(child.Process(), text, count, ms);
    }

    // A value as the file holds it now (a fresh reader each time).
    QVariant Value(const QString& application, const QString& key) const
    {
        return QSettings(Ini(application), QSettings::IniFormat).value(key);
    }
    bool WaitValue(const QString& application, const QString& key, const QString& value, int ms) const
    {
        return WaitUntil([&] { return Value(application, key).toString() == value; }, ms);
    }
    // The name of the shared memory the server made (Key_LastShmemPrefix),
    // from whichever of the settings files holds it; empty before.
    QString ShmemPrefix() const
    {
        QDirIterator it(ConfigDir(), {QStringLiteral("*.ini")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString value = QSettings(it.next(), QSettings::IniFormat).value("Key_LastShmemPrefix").toString();
            if (!value.isEmpty())
                return value;
        }
        return QString();
    }

private:
    QTemporaryDir mDir;
};

} // namespace TestUtil
