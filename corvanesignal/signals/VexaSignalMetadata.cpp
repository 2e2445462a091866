/*
 * Covers the text side of a signal: numeric module and stream types become labels through bounded
 * table lookups, and the GUID and the full type are formatted from the fields on each call, so
 * they cannot go stale. The constructor only stores its arguments; scaling starts at zero, units
 * and attributes start empty. The metatype registration has to run before a queued connection
 * carries these types.
 */
#include "VexaSignalMetadata.h"

#include "VexaPropertyRecords.h"

const char* const VEXA_MODULE_TYPE_LABELS_PRETTY[9] = {
    "Processor",     "Vuriz Hardware",  "Vuriz Processing",   "Stim",      "Analog Inputs",
    "Digital Inputs", "Surface Hardware", "Surface Processing", "Undefined",
};

QString VexaModuleTypeLabel(quint32 moduleType)
{
    // The clamp keeps the index inside the nine entries: 3 reads "Stim", while 8 and 200 both read
    // "Undefined".
    return QString::fromLatin1(VEXA_MODULE_TYPE_LABELS_PRETTY[qMin<quint32>(moduleType, 8)]);
}

QString VexaStreamTypeLabel(quint32 dataType)
{
    // Unlike module types, an uncovered value falls back to entry 0, not to the last one: 9 and
    // 255 both read entry 0.
    return QString::fromLatin1(VEXA_STREAM_LABELS_PRETTY[dataType < 9 ? dataType : 0]);
}

VexaSignalMetadata::VexaSignalMetadata(quint32 guid, quint32 sourceGUID, quint16 moduleType,
                                       QString sourceModuleLabel, quint16 sourceModuleType, quint8 streamType,
                                       QString typeLabel, QString sourceLabel, QString channelLabel,
                                       QString streamLabel, QString signalLabel, bool selected, bool highlighted,
                                       bool published, quint16 streamFlags, float minVoltage, float maxVoltage,
                                       float unitScale)
    : QObject(nullptr),
      mGUID(guid),
      mSourceGUID(sourceGUID),
      mModuleType(moduleType),
      mSourceModuleLabel(sourceModuleLabel),
      mSourceModuleType(sourceModuleType),
      mStreamType(streamType),
      mTypeLabel(typeLabel),
      mStreamFlags(streamFlags),
      mSourceLabel(sourceLabel),
      mChannelLabel(channelLabel),
      mStreamLabel(streamLabel),
      mSignalLabel(signalLabel),
      mSelected(selected),
      mHighlighted(highlighted),
      mPublished(published),
      mBitsToUnits(0.0f),
      mMinVoltage(minVoltage),
      mMaxVoltage(maxVoltage),
      mUnitScale(unitScale),
      mRefreshCount(0)
{
}

VexaSignalMetadata::~VexaSignalMetadata() = default;

QString VexaSignalMetadata::GUIDString() const
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(mGUID >> 24)
        .arg((mGUID >> 16) & 0xFFu)
        .arg((mGUID >> 8) & 0xFFu)
        .arg(mGUID & 0xFFu);
}

QString VexaSignalMetadata::FullSignalType() const
{
    // Both labels go in through one arg call, so a "%1" inside a label stays plain text instead of
    // being replaced.
    return QStringLiteral("%1_%2").arg(VexaModuleTypeLabel(mSourceModuleType), mStreamLabel);
}

void RegisterSignalMetatypes()
{
    if (QMetaType::type("SigMDataList") == QMetaType::UnknownType)
        qRegisterMetaType<SigMDataList>("SigMDataList");
    qRegisterMetaType<const VexaSignalMetadata*>();
}
