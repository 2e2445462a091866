// Answers questions about the instrument network from the property cache:
// processors, their ports and port labels, the front ends on a port, their
// labels, types and pins, and whether a front end measures impedance.
//
// Nothing is kept between calls: every query reads the shared memory at
// the moment it runs (descriptors in place, each within its packet), so
// the answers follow the network as it changes and two queries in a row
// can see different states. Used on the thread of the window that owns it;
// takes no lock.
//
// Addresses are processor << 24 | port << 16 | front-end index << 8 | pin,
// port and front-end index 0-based, pins 1-based (pin 0: the front end).
#pragma once

#include "CorvaneObject.h"

#include <QList>
#include <QStringList>

class QSNetworkInfo : public CorvaneObject
{
    Q_OBJECT
public:
    static constexpr const char NotFound[] = "not found";

    // Throws like CorvaneObject for a null cache.
    QSNetworkInfo(VexaCache* cache, QObject* parent = nullptr,
                  QMap<QString, QVariant> settings = QMap<QString, QVariant>());
    ~QSNetworkInfo() override;

    QList<quint8> Instruments() const;
    // The processor's Model text; empty without the processor.
    QString InstrumentLabel(quint8 proc) const;
    QStringList PortLabels(quint8 proc) const;
    QList<int> Ports(quint8 proc) const;
    // Empty unless the processor has the port.
    QString PortLabel(quint8 proc, int port) const;

    // One address per module with a physical channel on the port (any port
    // when negative), in module-id order; two modules of one front end give
    // two equal addresses.
    QList<quint32> FrontEnds(quint8 proc, int port) const;
    // The label of the last module with a channel at the address's front
    // end, trimmed; stripFrontEnd removes every "front end" from it.
    QString FrontEndLabel(quint32 addr, bool stripFrontEnd) const;
    QStringList FrontEndLabels(quint8 proc, bool stripFrontEnd) const;
    // The pin addresses of the front end from the first module serving it,
    // each once, in channel order.
    QList<quint32> Pins(quint32 addr) const;
    bool PinExists(quint32 addr) const;
    bool HasImpedance(quint32 addr) const;

    bool FrontEndTypeIsPresent(QList<quint32> addrs, QString type) const;
    // The module label of the front end's module; NotFound without one.
    QString FrontEndType(quint32 addr) const;
    // The distinct labels of the front ends' modules, in no set order.
    QStringList FrontEndTypes(QList<quint32> addrs) const;
    QStringList FrontEndTypes() const;

private:
    // The module label of the front-end module serving the address; false
    // when none serves it.
    bool ServingModuleLabel(quint32 addr, QString* label) const;
};
