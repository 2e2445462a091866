#include "Vond32Status.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

#include <QCoreApplication>
#include <QtEndian>

#include <cstring>

namespace {

const QString kCtorPlace = QStringLiteral("Vond32Status::Vond32Status(quint8, quint8, VexaCache *, QObject *)");
const QString kReadPlace = QStringLiteral("void Vond32Status::ReadStatus()");
const QString kModuleLabel = QStringLiteral("vond-32 front end");
const QString kStatusLabel = QStringLiteral("Implant Status");
// From this implant hardware version on, the Ostra scales of the implant's
// voltage and temperature change.
constexpr quint8 kNewImplantHw = 5;

QString Tr(const char* text)
{
    return QCoreApplication::translate("Vond32Status", text);
}

[[noreturn]] void Fail(const QString& message)
{
    VexaCache::RLog(VexaLogger::LOG_ERROR, message, kCtorPlace);
    throw CorvaneException(message, kCtorPlace);
}

} // namespace

const QStringList Vond32Status::ServoLabels = {QStringLiteral("Idle"), QStringLiteral("Initializing"),
                                               QStringLiteral("Active"), QStringLiteral("Searching..."),
                                               QStringLiteral("Searching...")};
const QString Vond32Status::K70200 = QStringLiteral("K70200");

Vond32Status::Vond32Status(quint8 proc, quint8 mod, VexaCache* cache, QObject* parent)
    : QObject(parent), mCache(cache), mProc(proc), mMod(mod)
{
    std::memset(mBuffer, 0, sizeof mBuffer);
    if (!cache)
        Fail(Tr("VexaCache arg was NULL"));
    const QString label = cache->ModuleLabel(proc, mod);
    if (label != kModuleLabel)
        Fail(Tr("Proc[%1] Mod[%2] with label [%3] is not a valid Vond32 module").arg(proc).arg(mod).arg(label));
    quint8 scope[BufferBytes] = {};
    if (!cache->ModuleScopedPropDescBySubLabel(proc, mod, kStatusLabel, scope, 0))
        Fail(Tr("Mod scoped prop [%1] does not exist").arg(kStatusLabel));
    mPropId = reinterpret_cast<const VexaModuleScopePropertyDesc*>(scope)->firstItem;
    if (!cache->PropPkt(proc, mod, mPropId, mBuffer))
        Fail(Tr("Status prop (proc[%1] mod[%2] prop[%3]) does not exist or could not be read")
                 .arg(proc)
                 .arg(mod)
                 .arg(mPropId));
    if (mBuffer[kVexaPropertyOffset + offsetof(VexaPropertyHeader, type)] != Vexa::TypeWordArray)
        Fail(Tr("Status prop (proc[%1] mod[%2] prop[%3]) is not a VexaWordArray").arg(proc).arg(mod).arg(mPropId));
    // Nothing is decoded before the first ReadStatus.
    std::memset(mBuffer, 0, sizeof mBuffer);
}

Vond32Status::~Vond32Status() = default;

void Vond32Status::ReadStatus()
{
    // A failed copy may have left a torn packet in the scratch buffer; the
    // last whole one stays. Bytes beyond the packet read 0, never an
    // earlier packet's.
    quint8 scratch[BufferBytes] = {};
    if (!mCache->PropPkt(mProc, mMod, mPropId, scratch)) {
        VexaCache::RLog(VexaLogger::LOG_ERROR, Tr("Could not read Vond32 status prop"), kReadPlace);
        return;
    }
    const int bytes = scratch[0] * kVexaWordBytes;
    std::memset(scratch + bytes, 0, sizeof scratch - size_t(bytes));
    std::memcpy(mBuffer, scratch, sizeof mBuffer);
}

void Vond32Status::QueryStatus()
{
    if (mBuffer[0])
        VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(mBuffer), Vexa::AddressModeClear);
}

quint32 Vond32Status::StatusTime() const
{
    return qFromLittleEndian<quint32>(mBuffer + offsetof(VexaPacketHeader, time));
}

quint16 Vond32Status::Word(int at) const
{
    return qFromLittleEndian<quint16>(mBuffer + at);
}

quint16 Vond32Status::TransKNum() const { return Word(TransKNumAt); }
quint16 Vond32Status::TransSN() const { return Word(TransSNAt); }
quint8 Vond32Status::TransHW() const { return Byte(TransHWAt); }
quint8 Vond32Status::TransFW() const { return Byte(TransFWAt); }
quint8 Vond32Status::TransServoState() const { return Byte(ServoAt) & ServoMask; }
quint16 Vond32Status::ImpKNum() const { return Word(ImpKNumAt); }
quint16 Vond32Status::ImpSerial() const { return Word(ImpSerialAt); }
quint8 Vond32Status::ImpHW() const { return Byte(ImpHWAt); }
quint8 Vond32Status::ImpFW() const { return Byte(ImpFWAt); }
quint8 Vond32Status::ImpPktCnt() const { return Byte(ImpPktCntAt); }
quint8 Vond32Status::ImpLedCfg() const { return Byte(ImpLedCfgAt); }
quint16 Vond32Status::ImpImpedanceStatus() const { return Word(ImpImpedanceStatusAt); }
quint8 Vond32Status::ImpImpedanceFreq() const { return Byte(ImpImpedanceFreqAt); }
quint8 Vond32Status::ImpImpedanceClkSkew() const { return Byte(ImpImpedanceClkSkewAt); }

bool Vond32Status::UseOstraValues(QString knum) const
{
    return knum != K70200;
}

float Vond32Status::TransLightAmplitude() const
{
    return float(double(Byte(LightAt)) / 256.0 * 4.096);
}

float Vond32Status::TransInputCurrent() const
{
    return Raw(TransInCurrentAt) / 256.0f * 4.096f * 0.01f * 10.0f;
}

float Vond32Status::TransTemp(QString knum) const
{
    const float r = Raw(TransTempAt);
    return UseOstraValues(knum) ? r / 256.0f * 128.0f : r * 0.25f;
}

float Vond32Status::TransInputVoltage(QString knum) const
{
    const float r = Raw(TransInVoltageAt);
    return UseOstraValues(knum) ? r / 256.0f * 4.096f * 6.102041f : r * 0.02f;
}

float Vond32Status::TransCoilVoltage(QString knum) const
{
    const float r = Raw(CoilVoltageAt);
    return UseOstraValues(knum) ? r / 256.0f * 4.096f * 1.315186f : r * 0.02f;
}

float Vond32Status::TransCoilCurrent(QString knum) const
{
    const float r = Raw(CoilCurrentAt);
    return UseOstraValues(knum) ? r / 256.0f * 2.048f * 0.01f * 10.0f : r * 0.00032f / 0.1f;
}

float Vond32Status::ImpVoltage(QString knum) const
{
    const float r = Raw(ImpVoltageAt);
    if (UseOstraValues(knum) && ImpHW() >= kNewImplantHw)
        return r * 0.04f;
    return r / 256.0f * 2.5f / 0.4285714f;
}

float Vond32Status::ImpTemp(QString knum) const
{
    const float r = Raw(ImpTempAt);
    if (UseOstraValues(knum) && ImpHW() < kNewImplantHw)
        return r * 0.68640625f - 46.85f;
    return r * 0.25f;
}
