// The decoder of a wireless 32-channel front end's "Implant Status"
// property: a private copy of the property's packet, refreshed from the
// cache on request (ReadStatus) and asked anew of the instrument
// (QueryStatus), turned into the transceiver's and the implant's part
// numbers, versions, link state, voltages, currents and temperatures. The
// scales depend on the transceiver's part-number text and the implant's
// hardware version.
//
// Lives inside a Vond32Monitor, on its (the GUI) thread. The copy follows
// the cache's change-counter rule and takes no lock. Every field is read at
// its fixed position; positions beyond the copied packet read 0.
#pragma once

#include <QObject>
#include <QStringList>

class VexaCache;

class Vond32Status : public QObject
{
    Q_OBJECT
public:
    static const QStringList ServoLabels;
    static constexpr int BufferBytes = 1024;
    // The part number whose transceiver has its own scales.
    static const QString K70200;

    // Packet bytes of the decoded fields (the word array's words start at
    // byte 28, two bytes each).
    enum Offset {
        TransKNumAt = 34,
        TransSNAt = 36,
        TransFWAt = 38,
        TransHWAt = 39,
        ServoAt = 40,
        LightAt = 41,
        TransTempAt = 43,
        TransInVoltageAt = 44,
        TransInCurrentAt = 45,
        CoilVoltageAt = 46,
        CoilCurrentAt = 47,
        ImpKNumAt = 52,
        ImpSerialAt = 54,
        ImpHWAt = 56,
        ImpFWAt = 57,
        ImpVoltageAt = 58,
        ImpPktCntAt = 60,
        ImpLedCfgAt = 62,
        ImpImpedanceStatusAt = 72,
        ImpImpedanceClkSkewAt = 74,
        ImpImpedanceFreqAt = 75,
        ImpTempAt = 76
    };
    static constexpr quint8 ServoMask = 0x03;

    // Throws CorvaneException: null cache, a module not labelled "vond-32
    // front end", no readable word-array "Implant Status" property.
    Vond32Status(quint8 proc, quint8 mod, VexaCache* cache, QObject* parent = nullptr);
    ~Vond32Status() override;

    // Copies the status packet from the cache; on failure logs and keeps
    // the last whole copy.
    void ReadStatus();
    // Asks the instrument to send the status again.
    void QueryStatus();
    quint32 StatusTime() const;

    quint16 TransKNum() const;
    quint16 TransSN() const;
    quint8 TransHW() const;
    quint8 TransFW() const;
    quint8 TransServoState() const;
    quint16 ImpKNum() const;
    quint16 ImpSerial() const;
    quint8 ImpHW() const;
    quint8 ImpFW() const;
    quint8 ImpPktCnt() const;
    quint8 ImpLedCfg() const;
    quint16 ImpImpedanceStatus() const;
    quint8 ImpImpedanceFreq() const;
    quint8 ImpImpedanceClkSkew() const;

    // Volts, and the two currents in the front end's own unit.
    float TransLightAmplitude() const;
    float TransInputCurrent() const;
    float TransTemp(QString knum) const;
    float TransInputVoltage(QString knum) const;
    float TransCoilVoltage(QString knum) const;
    float TransCoilCurrent(QString knum) const;
    float ImpVoltage(QString knum) const;
    float ImpTemp(QString knum) const;
    // Every part-number text but "K70200" (whole, case-sensitive).
    bool UseOstraValues(QString knum) const;

private:
    quint8 Byte(int at) const { return mBuffer[at]; }
    quint16 Word(int at) const;
    float Raw(int at) const { return float(Byte(at)); }

    VexaCache* mCache;
    quint8 mProc;
    quint8 mMod;
    quint16 mPropId = 0;
    quint8 mBuffer[BufferBytes];
};
