/*
 * Answers questions about the instruments, ports, front ends and pins in the property cache, and
 * keeps no copy of the answers, so each call reflects the cache as it is then. Places are passed
 * as 32-bit addresses that hold processor, port, slot and pin, one byte each from the top. Most
 * lookups walk the processor's modules and compare the channels' port and slot with the address.
 * The type queries instead ask the cache which module serves the address, and HasImpedance starts
 * from the control property the cache gives for it.
 */
#include "QSNetworkInfo.h"

#include "VexaCache.h"
#include "VexaPropertyRecords.h"

#include <QSet>

namespace {

quint8 ProcOf(quint32 addr)
{
    return quint8(addr >> 24);
}

// The cast drops the processor byte that is still above the port after the shift.
quint8 PortOf(quint32 addr)
{
    return quint8(addr >> 16);
}

quint8 SlotOf(quint32 addr)
{
    return quint8(addr >> 8);
}

// Processor 2, port 1, slot 3 and pin 5 give 0x02010305. The casts to quint32 come first so that a
// processor number of 128 or more is not shifted into the sign bit of an int.
quint32 Address(quint8 proc, quint8 port, quint8 slot, quint8 pin)
{
    return quint32(proc) << 24 | quint32(port) << 16 | quint32(slot) << 8 | pin;
}

// The processor is not compared: callers pass only channels they listed for the processor of addr.
bool AtFrontEnd(const VexaPhysicalChannelDesc* ch, quint32 addr)
{
    return ch->portIndex == PortOf(addr) && ch->frontEndIndex == SlotOf(addr);
}

// Trimming removes the space left by the cut, so "tovik front end" becomes "tovik".
QString Shown(QString label, bool stripFrontEnd)
{
    if (stripFrontEnd)
        label.remove(QStringLiteral("front end"), Qt::CaseSensitive);
    return label.trimmed();
}

// Front ends that measure impedance, by the model label their module label
// contains; the first one contained decides. The versioned rules need the
// hardware and firmware revisions of the module.
enum class ImpedanceRule { Always, TovikRevision, GarritRevision };

struct ImpedanceRow
{
    const char* label;
    ImpedanceRule rule;
};

// No label here is contained in another: "garrit2 front end" does not contain "garrit front end",
// because of the digit. A new row whose text is part of a longer one must come after it, or it
// would decide for both.
const ImpedanceRow kImpedanceRows[] = {
    {"garrit2 front end", ImpedanceRule::Always},
    {"tovik front end", ImpedanceRule::TovikRevision},
    {"tovik2 front end", ImpedanceRule::Always},
    {"tovik2 HV front end", ImpedanceRule::Always},
    {"tovik2+stim front end", ImpedanceRule::Always},
    {"tovik2+stim HC front end", ImpedanceRule::Always},
    {"garrit2 HV front end", ImpedanceRule::Always},
    {"garrit2+stim front end", ImpedanceRule::Always},
    {"garrit2+stim HC front end", ImpedanceRule::Always},
    {"ulmo-16 HV front end", ImpedanceRule::Always},
    {"ulmo-16+stim front end", ImpedanceRule::Always},
    {"ulmo-32 front end", ImpedanceRule::Always},
    {"ulmo-32 HV front end", ImpedanceRule::Always},
    {"ulmo-32+stim front end", ImpedanceRule::Always},
    {"vond-32 front end", ImpedanceRule::Always},
    {"EEG front end", ImpedanceRule::Always},
    {"sorvel front end", ImpedanceRule::Always},
    {"sorvel+stim front end", ImpedanceRule::Always},
    {"sorvel2+stim front end", ImpedanceRule::Always},
    {"EEG+tES stim front end", ImpedanceRule::Always},
    {"garrit3+stim front end", ImpedanceRule::Always},
    {"garrit front end", ImpedanceRule::GarritRevision},
};

// For GarritRevision, hardware 3 needs firmware 2 or later, and hardware 4 passes with any
// firmware. For TovikRevision both numbers must reach 2, so hardware 3 with firmware 1 fails.
bool Passes(ImpedanceRule rule, int hw, int fw)
{
    switch (rule) {
    case ImpedanceRule::Always: return true;
    case ImpedanceRule::TovikRevision: return hw >= 2 && fw >= 2;
    case ImpedanceRule::GarritRevision: return hw >= 4 || (hw == 3 && fw >= 2);
    }
    return false;
}

} // namespace

QSNetworkInfo::QSNetworkInfo(VexaCache* cache, QObject* parent, QMap<QString, QVariant> settings)
    : CorvaneObject(cache, parent, settings)
{
}

QSNetworkInfo::~QSNetworkInfo() = default;

QList<quint8> QSNetworkInfo::Instruments() const
{
    return mCache->ProcIDs();
}

QString QSNetworkInfo::InstrumentLabel(quint8 proc) const
{
    const VexaProcessorDesc* desc = mCache->ProcDescriptorSHMEM(proc);
    if (!desc)
        return QString();
    // The length is bounded by the field size, so a model name that fills the field without a NUL
    // is not read past its end.
    return QString::fromLatin1(desc->model, int(Vexa::strnlen(desc->model, kVexaLabelLen)));
}

QStringList QSNetworkInfo::PortLabels(quint8 proc) const
{
    return mCache->PortLabels(proc);
}

QList<int> QSNetworkInfo::Ports(quint8 proc) const
{
    return mCache->Ports(proc);
}

QString QSNetworkInfo::PortLabel(quint8 proc, int port) const
{
    if (!Ports(proc).contains(port))
        return QString();
    // The port number is the index into the label list; value() gives an empty string if the list
    // is too short.
    return PortLabels(proc).value(port);
}

// Gives at most one address per module, from its first channel on the wanted port, with pin 0 for
// the front end as a whole. A negative port accepts any channel.
QList<quint32> QSNetworkInfo::FrontEnds(quint8 proc, int port) const
{
    QList<quint32> addrs;
    for (quint8 mod : mCache->ModuleIDs(proc)) {
        for (const VexaPhysicalChannelDesc* ch : mCache->PhysChanDescsSHMEM(proc, mod)) {
            if (port < 0 || ch->portIndex == port) {
                addrs << Address(proc, ch->portIndex, ch->frontEndIndex, 0);
                break;
            }
        }
    }
    return addrs;
}

QString QSNetworkInfo::FrontEndLabel(quint32 addr, bool stripFrontEnd) const
{
    const quint8 proc = ProcOf(addr);
    QString label;
    for (quint8 mod : mCache->ModuleIDs(proc)) {
        for (const VexaPhysicalChannelDesc* ch : mCache->PhysChanDescsSHMEM(proc, mod)) {
            if (AtFrontEnd(ch, addr)) {
                label = mCache->ModuleLabel(proc, mod);
                // Leaves only the channel loop; if a later module also has a channel at this
                // place, its label replaces this one.
                break;
            }
        }
    }
    return Shown(label, stripFrontEnd);
}

QStringList QSNetworkInfo::FrontEndLabels(quint8 proc, bool stripFrontEnd) const
{
    QStringList labels;
    for (quint8 mod : mCache->ModuleIDs(proc)) {
        if (mCache->PhysChansExists(proc, mod))
            labels << Shown(mCache->ModuleLabel(proc, mod), stripFrontEnd);
    }
    return labels;
}

// Pins in addresses count from 1, because 0 means the whole front end, while pinIndex counts from
// 0. The pin byte of addr is ignored, repeated pins are listed once, and the search ends at the
// first module that has a match.
QList<quint32> QSNetworkInfo::Pins(quint32 addr) const
{
    const quint8 proc = ProcOf(addr);
    QList<quint32> pins;
    for (quint8 mod : mCache->ModuleIDs(proc)) {
        for (const VexaPhysicalChannelDesc* ch : mCache->PhysChanDescsSHMEM(proc, mod)) {
            if (!AtFrontEnd(ch, addr))
                continue;
            const quint32 pin = Address(proc, PortOf(addr), SlotOf(addr), quint8(ch->pinIndex + 1));
            if (!pins.contains(pin))
                pins << pin;
        }
        if (!pins.isEmpty())
            break;
    }
    return pins;
}

bool QSNetworkInfo::PinExists(quint32 addr) const
{
    // The lowest byte is the pin. Zero names a front end, not a pin, and is refused before the
    // subtraction below.
    const quint8 pin = quint8(addr);
    if (pin == 0)
        return false;
    const quint8 proc = ProcOf(addr);
    for (quint8 mod : mCache->ModuleIDs(proc)) {
        for (const VexaPhysicalChannelDesc* ch : mCache->PhysChanDescsSHMEM(proc, mod)) {
            if (AtFrontEnd(ch, addr) && ch->pinIndex == pin - 1)
                return true;
        }
    }
    return false;
}

bool QSNetworkInfo::HasImpedance(quint32 addr) const
{
    const quint32 control = mCache->ImpedanceCtrlPropGUID(addr);
    if (!control)
        return false;
    // In the control property's id the second byte is the module, where an address has the port,
    // so PortOf would be misleading here.
    const quint8 proc = quint8(control >> 24);
    const quint8 mod = quint8(control >> 16);
    const QString label = mCache->ModuleLabel(proc, mod);
    int hw = 0;
    int fw = 0;
    if (!mCache->ModuleHwFw(proc, mod, &hw, &fw))
        return false;
    for (const ImpedanceRow& row : kImpedanceRows) {
        if (label.contains(QLatin1String(row.label), Qt::CaseSensitive))
            return Passes(row.rule, hw, fw);
    }
    // A module whose label matches no row counts as having no impedance measurement, even though
    // it has the control property.
    return false;
}

// Writes label only on success, so callers that reuse one string must test the result before
// reading it.
bool QSNetworkInfo::ServingModuleLabel(quint32 addr, QString* label) const
{
    const quint8 proc = ProcOf(addr);
    const quint8 mod = mCache->FrontEndModuleID(addr);
    // Module 0 is the processor itself: the cache's "none".
    if (mod == 0 || !mCache->ModuleDescSHMEM(proc, mod))
        return false;
    *label = mCache->ModuleLabel(proc, mod);
    return true;
}

// Compares the full module label exactly, "front end" included; a label shortened by stripFrontEnd
// does not match. An empty list gives false.
bool QSNetworkInfo::FrontEndTypeIsPresent(QList<quint32> addrs, QString type) const
{
    QString label;
    for (quint32 addr : qAsConst(addrs)) {
        if (ServingModuleLabel(addr, &label) && label == type)
            return true;
    }
    return false;
}

QString QSNetworkInfo::FrontEndType(quint32 addr) const
{
    QString label;
    return ServingModuleLabel(addr, &label) ? label : QString::fromLatin1(NotFound);
}

// The set drops duplicates, so front ends of one type give one entry. Its order is unspecified, so
// callers must not rely on that of the list.
QStringList QSNetworkInfo::FrontEndTypes(QList<quint32> addrs) const
{
    QSet<QString> labels;
    QString label;
    for (quint32 addr : qAsConst(addrs)) {
        if (ServingModuleLabel(addr, &label))
            labels.insert(label);
    }
    return QStringList(labels.cbegin(), labels.cend());
}

QStringList QSNetworkInfo::FrontEndTypes() const
{
    return FrontEndTypes(QList<quint32>());
}
