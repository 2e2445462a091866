// Watches one wireless 32-channel front end: the transceiver module on a
// processor port and the implant it reaches over an infrared link. The
// transceiver's "Implant Status" property (decoded by a Vond32Status) gives
// versions, voltages, temperatures and the link's servo state; its "HW
// Status" stream carries small packets with an 8-bit sequence counter,
// which the monitor drains to remember when the last in-sequence packet and
// the last gap arrived, in processor ticks. From both it tells whether the
// link is up, makes the link and data texts of the front-end page, and
// switches the link through the "Implant Search Trigger" property.
//
// Used on the GUI thread only (the page's 100 ms timer calls Update).
// Shared memory is read through the ring reader and the change counters;
// nothing is locked. The page creates and deletes its monitors.
#pragma once

#include "Vond32Status.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class VexaCache;
class VexaReader;

class Vond32Monitor : public QObject
{
    Q_OBJECT
public:
    // Processor ticks: data is current while the last in-sequence packet
    // is younger than this, a drop recent while the last gap is.
    static constexpr quint32 DataCurrentTicks = 7500;
    static constexpr quint32 DropRecentTicks = 15000;
    static constexpr int StatusRefreshMs = 501;
    static constexpr int CounterAt = 12;  // "HW Status" packet byte of the counter
    static constexpr int BufferBytes = 1024;
    enum ServoState : quint8 { ServoPushButton = 0, ServoInitializing = 1, ServoSearching = 2, ServoLinked = 3 };

    // Throws CorvaneException (also the status record's failures).
    Vond32Monitor(quint8 proc, quint8 mod, VexaCache* cache, QObject* parent = nullptr);
    ~Vond32Monitor() override;

    static bool IsVond32Transceiver(QString serial);
    static QString GetVond32Title(QString serial);

    // ---- Link and stream ----
    // Refreshes the status when due and drains the stream.
    void Update();
    bool InitReader();
    bool IsConnected();
    bool HasData();
    bool HasDrop();
    void ClearStreamStatus();
    QString PowerStatus() const;
    QString DataStatus();
    void TurnOn();
    void TurnOff();
    void SetConnectionState(bool on);
    // Processor << 24 | port << 16 | front-end index << 8 of the module's
    // first physical channel; 0 when it has none.
    quint32 FeAddr(quint8 proc, quint8 mod) const;

    // ---- Transceiver, from the last status read ----
    quint16 TransKNum() const { return mStatus.TransKNum(); }
    quint16 TransSN() const { return mStatus.TransSN(); }
    quint8 TransHW() const { return mStatus.TransHW(); }
    quint8 TransFW() const { return mStatus.TransFW(); }
    quint8 TransServoState() const { return mStatus.TransServoState(); }
    float TransLightAmplitude() const { return mStatus.TransLightAmplitude(); }
    float TransInputCurrent() const { return mStatus.TransInputCurrent(); }
    float TransTemp(QString knum) const { return mStatus.TransTemp(knum); }
    float TransInputVoltage(QString knum) const { return mStatus.TransInputVoltage(knum); }
    float TransCoilVoltage(QString knum) const { return mStatus.TransCoilVoltage(knum); }
    float TransCoilCurrent(QString knum) const { return mStatus.TransCoilCurrent(knum); }

    // ---- Implant: a fresh read, and 0 unless the link is up ----
    quint16 ImpKNum();
    quint16 ImpSN();
    quint8 ImpHW();
    quint8 ImpFW();
    quint8 ImpPktCnt();
    quint8 ImpLedCfg();
    quint8 ImpImpedanceFreq();
    quint8 ImpImpedanceClkSkew();
    quint16 ImpImpedanceStatus();
    float ImpVoltage(QString knum);
    float ImpTemp(QString knum);

    const quint8 mProc;
    const quint8 mMod;

private:
    bool DataCurrent() const;
    bool DropRecent() const;
    bool LinkUp() const;
    // Re-reads the status and drains the stream; whether the link is up.
    bool RefreshLink();
    void DrainStream();
    [[noreturn]] static void Fail(const QString& message);

    VexaCache* mCache;
    quint32 mFeAddr = 0;
    QString mSerial;
    std::unique_ptr<VexaReader> mReader;
    quint8 mStreamPkt[BufferBytes];
    QElapsedTimer mStatusRefresh;
    Vond32Status mStatus;
    quint8 mTriggerPkt[BufferBytes];
    bool mHasTrigger = false;
    quint16 mLastCounter = 0;
    quint32 mLastGoodTime = 0;
    quint32 mLastDropTime = 0;
};
