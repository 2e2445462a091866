// Outside input to a saver's block: config requests from other programs,
// the three recording texts of an instrument configuration file, and the
// datagrams of other installations. The first byte picks the parser:
//   0  a run of requests, each u16 length then the packet (the packet's
//      buffer is what its size byte says, zero-filled)
//   1  property text, 2 selection text, 3 option text (the rest as Latin-1)
//   4  a sync datagram
// Whatever arrives, the block must still pass VerifyProps, a stopped saver
// must not be left recording by a configuration file, and the datagram
// walk must end within the datagram.
#include "../FuzzEvents.h"
#include "../ModelHeapCache.h"
#include "CorvaneFileSaveCache.h"
#include "CorvaneFileSaveServer.h"
#include "FileSaverCatalog.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr quint16 kTrial = 5000;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// A saver with its block on the heap and no thread.
class FuzzSaver : public FileSaver
{
public:
    explicit FuzzSaver(VexaCache* cache) : FileSaver(cache, kTrial, QString(), QStringLiteral("fuzz"), Corvane::MemHeap)
    {
        mPropHeap = new quint8[size_t(PropBlockSize())]();
        mProps = WriteProps(kTrial, mPropHeap, cache);
    }
    // The block as it stands, to go back to after every input: the block is
    // all that the parsers write, and its layout never moves.
    void Keep() { mKept.assign(mPropHeap, mPropHeap + PropBlockSize()); }
    void Restore() { std::memcpy(mPropHeap, mKept.data(), mKept.size()); }

protected:
    QString RecordingLabel() override { return QString(); }
    QStringList CurFileNames() override { return QStringList(); }
    void ClearState() override {}
    bool ValidateSettings() override { return true; }
    bool Initialize() override { return true; }
    int StartFiles(quint32*, bool*) override { return 0; }
    int HandleStreamData(bool) override { return 0; }
    int HandlePauseRequest(quint32*, bool*) override { return 0; }
    int HandleUnpauseRequest(quint32*, bool*) override { return 0; }
    int HandleConfigChange() override { return 0; }
    int FlushFiles() override { return 0; }
    int CloseFiles(quint32*, bool*) override { return 0; }

private:
    std::vector<quint8> mKept;
};

class FuzzCache : public CorvaneFileSaveCache
{
public:
    explicit FuzzCache(VexaCache* cache) : CorvaneFileSaveCache(cache, nullptr)
    {
        std::memset(&mCatalog, 0, sizeof(mCatalog));
        mCtlg = &mCatalog;
    }
    ~FuzzCache() override { mCtlg = nullptr; }
    bool RegisterFileSaver(FileSaver* saver) override
    {
        StoreSaverLocally(saver);
        return CorvaneFileSaveServer::AddSaverToCatalog(&mCatalog, 1, quint8(gAppID), saver->TrialID(), saver->UUID(),
                                                        saver->Label(), saver->MemBlockName());
    }
    void Update() override {}

private:
    FileSaverCatalog mCatalog;
};

void Requests(FuzzCache& files, const uint8_t* data, size_t size)
{
    size_t pos = 0;
    while (pos + 2 <= size) {
        const size_t len = size_t(data[pos]) | size_t(data[pos + 1]) << 8;
        pos += 2;
        const size_t n = len < size - pos ? len : size - pos;
        const size_t words = n ? data[pos] : 0;
        std::vector<quint8> buffer(words * 4 > 16 ? words * 4 : 16, 0);
        std::memcpy(buffer.data(), data + pos, n < buffer.size() ? n : buffer.size());
        buffer[0] = quint8(words);
        files.HandleCfg(reinterpret_cast<VexaConfigPacket*>(buffer.data()));
        pos += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ModelHeapCache* vexa = [] {
        qInstallMessageHandler(Quiet);
        VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
        return new ModelHeapCache(QStringLiteral("small"));
    }();
    if (size < 1)
        return 0;
    const int mode = data[0] % 5;
    ++data;
    --size;

    if (mode == 4) {
        quint8 cmd[CorvaneFileSaveCache::SyncPacketBytes];
        bool heartbeat = false, haveCmd = false;
        CorvaneFileSaveCache::ReadSyncDatagram(data, int(size < 1440 ? size : 1440), &heartbeat, cmd, &haveCmd);
        if (haveCmd && (cmd[0] != 6 || cmd[13] != 129))
            abort();
        return 0;
    }

    // One saver, registered once, for every input; its block goes back to
    // how it was made before each one.
    static FuzzSaver* saver = nullptr;
    static FuzzCache* cache = [] {
        auto* c = new FuzzCache(vexa);
        saver = new FuzzSaver(vexa);
        c->RegisterFileSaver(saver);
        FileSaver::InitSigSelectionProps(kTrial, saver->Props(), vexa, 1);
        saver->Keep();
        return c;
    }();
    FuzzCache& files = *cache;
    saver->Restore();
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), int(size));
    switch (mode) {
    case 0:
        Requests(files, data, size);
        break;
    case 1:
        files.LoadSerializedProps(text);
        if (saver->TrialDesc()->status != Corvane::RecStopped)
            abort();
        break;
    case 2:
        files.LoadSerializedSigSelections(text);
        break;
    default:
        files.LoadSerializedUiState(text);
        break;
    }
    if (!FileSaver::VerifyProps(saver->Props(), kTrial).isEmpty())
        abort();
    DeliverPendingEvents();
    return 0;
}
