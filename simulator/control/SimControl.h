// The control commands of a simulator: one text line in, one line of JSON
// out ({"ok":true,...} or {"ok":false,"error":"..."}). The same commands
// arrive on the control port, on standard input and from tests in-process;
// simulator/README.md lists them.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>

class Simulator;

class SimControl
{
public:
    explicit SimControl(Simulator* sim);

    QByteArray Execute(const QString& line);

private:
    QJsonObject Run(QStringList args, uint8_t proc);
    QJsonObject Fault(const QStringList& args, uint8_t proc);
    // A stream as p.m.s, its GUID, or the label of one stream of processor `proc`.
    bool ResolveStream(uint8_t proc, const QString& text, uint32_t* guid, QString* error) const;
    QJsonObject Clock(const QStringList& args);
    QJsonObject Get(const QStringList& args, uint8_t proc);
    QJsonObject Digital(const QStringList& args, uint8_t proc);
    QJsonObject ChangeRule(const QStringList& args, uint8_t proc);
    QJsonObject HwStatus(const QStringList& args, uint8_t proc);
    QJsonObject FilterResponse(const QStringList& args, uint8_t proc);
    // MOD and ID|NAME of a property of processor `proc`.
    bool ResolveProperty(uint8_t proc, const QString& modText, const QString& idText, uint8_t* mod, uint16_t* id,
                         QString* error) const;
    QJsonObject Malformed(const QStringList& args, uint8_t proc);
    QJsonObject Oversize(const QStringList& args, uint8_t proc);

    static QJsonObject Ok();
    static QJsonObject Fail(const QString& error);

    Simulator* mSim;
    uint64_t mRng;
};
