// Restores one instrument element of a saved configuration to the connected
// processor with the same id: decides which connected module receives each
// module element of the file and drives one module helper per module.
//
// When the file has as many modules as the processor, module ids are taken
// as they are; otherwise modules are matched by key "port,slot,type" (port
// and slot 0-based): a front end's modules by its place, a processing
// module by the place of its source module. A file module that matches no
// connected module gets no helper and a warning, so nothing of it reaches
// another module.
//
// Threads: constructed on the owner's thread during the network helper's
// Load; Start, Update, Status and the destructor run on the restore thread.
// Owns its module helpers (QObject children); owned by the network helper.
#pragma once

#include <QDomNode>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class VexaCache;
class VexaModuleConfigHelper;

class VexaInstrumentConfigHelper : public QObject
{
public:
    // Throws CorvaneException for a null cache or when the module helpers
    // cannot all be made. moduleMap, when given, is the starting map from
    // file module id to connected module id.
    VexaInstrumentConfigHelper(VexaCache* cache, QDomNode instrument, QString& binData, quint8 proc,
                               QMap<quint8, quint8>* moduleMap, QObject* parent);
    ~VexaInstrumentConfigHelper() override;

    bool CreateModuleHelpers(QList<QDomNode> modules, QString& binData, QMap<quint8, quint8>& moduleMap,
                             QStringList& warnings);
    // Packets sent, and resent, by the module helpers.
    int Start();
    int Update();
    // 1 while any module helper restores, else 2.
    int Status() const;
    QMap<quint8, int> DtailedStatus() const;
    // Every property sent to the instrument was acknowledged.
    bool Restored() const;
    // How the helper waits between modules; a plain sleep unless set.
    void SetPause(std::function<void(int msec)> pause) { mPause = std::move(pause); }

    QStringList mWarnings;

private:
    // The module map by port, slot and type.
    QMap<quint8, quint8> MatchModules(const QDomNode& instrument) const;
    template <typename Step> int ForEachModule(Step step);

    VexaCache* mCache;
    quint8 mProc;
    QMap<quint8, quint8> mModuleMap;
    QMap<quint8, VexaModuleConfigHelper*> mModHelpers;
    std::function<void(int msec)> mPause;
};
