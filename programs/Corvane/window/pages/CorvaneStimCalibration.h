// The stimulation calibration of the front end the module page shows: its
// status for the page's box, and what the box's buttons do: clear,
// calibrate (one status request each), save the whole configuration through
// the core's writer, and load a calibration from a configuration (.wfg) or
// calibration (.cal) file, which sends the status packet with "loading" and
// then every value packet the front end has, highest id first.
//
// A front end's calibration is its "Stim Calibration" module-scope property:
// item 0 the status word array (status word = bytes 28-31, little endian),
// the others the values. Loaded packets take over the live packets' header
// and target, so one from another processor or module addresses this one;
// a loaded packet of another size than the live one is never sent.
// GUI thread only; nothing here waits for the instrument's answer.
#pragma once

#include <QMap>
#include <QString>

class CorvanePageHost;
class QWidget;
struct VexaConfigPacket;

class CorvaneStimCalibration
{
public:
    explicit CorvaneStimCalibration(CorvanePageHost* host) : mHost(host) {}

    // The text of a status word as the box shows it.
    static QString StatusText(quint32 status);
    // A copy in buffer (1024 bytes), or without one the packet in shared
    // memory; null when the front end has no single, visible status item.
    VexaConfigPacket* StatusPkt(quint8 proc, quint8 mod, quint8* buffer) const;
    VexaConfigPacket* StatusPkt(quint32 feAddr, quint8* buffer) const;
    // Copies of every visible item by property id (status included); the
    // caller frees them with delete[] on their bytes.
    QMap<quint16, VexaConfigPacket*> PropPkts(quint8 proc, quint8 mod) const;
    // Whether the front end has a status; its word in value (0 without).
    bool Status(quint8 proc, quint8 mod, quint32* value) const;

    // Writes value into the front end's status word; false when it has no
    // status to write or the request could not be sent.
    bool SendRequest(quint32 feAddr, quint32 value) const;
    void Clear(quint32 feAddr) const;
    void Redo(quint32 feAddr) const;
    // Dialogs open over parent.
    void Save(QWidget* parent) const;
    void Load(quint32 feAddr, QWidget* parent) const;
    void LoadPkts(QString serial, VexaConfigPacket* status, QMap<quint16, VexaConfigPacket*>& values,
                  QString& error) const;

private:
    void LoadFromWFG(QString serial, QString path, QString& error) const;
    void LoadFromCalFile(QString serial, QString path, QString& error) const;

    CorvanePageHost* mHost;
};
