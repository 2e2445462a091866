// An electrode map: which array and electrode each hardware pin (a 32-bit
// hardware address) is wired to, and where the electrode sits. Built once,
// either from a ".map" text file or from the channel labels that processor 1
// holds (the global map), and only read afterwards.
//
// Loaders collect every problem as a text in the caller's list and log them
// together as one WARNING; the constructors throw CorvaneException only when
// nothing could be built. No operation locks: a map is built and queried on
// one thread at a time (its owner's GUI thread). The creator owns the map.
#pragma once

#include "CorvaneObject.h"
#include "ElectrodeInfo.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class ElectrodeMap : public CorvaneObject
{
    Q_OBJECT
public:
    // "Global": the path text of the map built from processor 1's labels.
    static const QString GlobalMapLabel;

    // The map of the file at path. Throws CorvaneException when the file is
    // missing or cannot be opened; rejected lines are only logged.
    ElectrodeMap(VexaCache* cache, QString path, QObject* parent = nullptr,
                 QMap<QString, QVariant> settings = QMap<QString, QVariant>());
    // The global map. Throws CorvaneException when processor 1 holds no
    // channel label.
    explicit ElectrodeMap(VexaCache* cache, QObject* parent = nullptr,
                          QMap<QString, QVariant> settings = QMap<QString, QVariant>());
    ~ElectrodeMap() override;

    // Reads a ".map" file line by line; appends one text per problem to
    // errors. True, and the entries replaced, whenever the file opened (even
    // with every line rejected); false, entries kept, otherwise.
    bool LoadMapFile(QString path, QStringList& errors);
    // Entries from processor 1's channel labels. True, and the entries
    // replaced, when at least one was built; false, entries kept, otherwise.
    bool LoadGlobalMap(QStringList& errors);

    QString MapFilePath() const { return mMapFilePath; }
    // The file's folder, absolute with links resolved; empty when it no
    // longer exists, and for the global map.
    QString MapDirPath() const;
    QString MapLabel() const { return mMapLabel; }
    QString MapDescription() const { return mMapDescription; }

    // Per pin; a pin without entry gives "-", "-", 0xFFFFFFFF, zeros, an
    // empty record and false.
    bool HasEntry(quint32 pin) const;
    QString ArrayLabel(quint32 pin) const;
    QString ElecLabel(quint32 pin) const;
    quint32 ElecID(quint32 pin) const;
    ElectrodePosition ElecPos(quint32 pin) const;
    ElectrodeInfo ElecInfo(quint32 pin) const;

    // The highest pin with this id whose trimmed array label is array; 0
    // when none.
    quint32 Pin(int id, QString array) const;
    // The highest pin whose stored (untrimmed) labels are these; 0 when none.
    quint32 Pin(QString label, QString array) const;
    // Ascending. An empty electrode label selects every pin; otherwise the
    // pins whose trimmed electrode label is elecLabel and whose id is listed.
    QList<quint32> Pins(QString elecLabel, QList<int> ids) const;
    // Ascending: the pins whose entry equals one of the records.
    QList<quint32> Pins(QList<ElectrodeInfo> records) const;
    // Every pin once, ordered by array then electrode label (as
    // ElectrodeInfo's operator<), pins of equal labels ascending.
    QList<quint32> PinsByElec() const;

    // The distinct stored (untrimmed) array labels, in the order first met
    // walking the pins upwards.
    QStringList Arrays() const;
    // The entries whose stored array label is array; every entry for an
    // empty text.
    QMap<quint32, ElectrodeInfo> Electrodes(QString array) const;
    // Whether some array has a position (x + y + z above 0) for every one
    // of its electrodes.
    bool HasLayouts() const;

private:
    QString mMapFilePath;
    QString mMapLabel;
    QString mMapDescription;
    QMap<quint32, ElectrodeInfo> mEntries;
};
