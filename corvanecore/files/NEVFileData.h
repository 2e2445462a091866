// The offline converter's reader of a recording's NEV file: the basic and
// extended headers, the electrode table built from them, and the run that
// turns the data packets into EDF+ annotation groups in .ano files (one per
// recording segment).
//
// Header fields are checked against the file's size and sane limits before
// anything is read on their word; a file cut short after its last whole
// packet reads as far as it is whole.
#pragma once

#include <QtGlobal>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct NEVExtendedHeader
{
    char bytes[32];
};

// 1-based positions of an electrode's headers in the extended-header list;
// -1 when it has none.
struct NEVelectrodeInfo
{
    int wav = -1;
    int flt = -1;
    int lbl = -1;
    int dig = -1;
};

struct NEVData
{
    NEVData() {}
};

class NEVFileData
{
public:
    NEVFileData();
    ~NEVFileData();
    NEVFileData(const NEVFileData&) = delete;
    NEVFileData& operator=(const NEVFileData&) = delete;

    int read(std::string path, bool unused);
    int read(std::ifstream& in, bool unused);
    int connectExtHeaderToElectrode(int position, NEVExtendedHeader& header);
    int writeAnoFile(int recordTicks, std::vector<quint32>& segmentStarts);
    int WriteAnnotationFile(quint32 recordTicks, std::ifstream& nev, std::ofstream& ano,
                            quint32& largestText, std::vector<quint32>& segmentStarts);
    int write() { return 0; }

    // ---- Read results ----
    const char* BasicHeader() const { return mBasicHeader; }
    quint32 HeaderBytes() const;
    quint32 PacketBytes() const;
    quint32 ExtHeaderCount() const;
    quint32 StartTicks() const;
    const std::vector<std::unique_ptr<NEVExtendedHeader>>& ExtHeaders() const { return mExtHeaders; }
    const std::map<int, NEVelectrodeInfo>& Electrodes() const { return mElectrodes; }
    // Data after the last whole packet (a recording cut short).
    bool TruncatedTail() const { return mTruncatedTail; }
    // Whether an annotation's text is one that an event becomes (below):
    // an EDF+ file that holds one already holds its NEV events.
    static bool IsEventText(const char* text, size_t length);
    std::string Name() const { return mName; }

private:
    // The annotation text of one event packet of the given size into `text`
    // (which keeps its capacity from event to event); empty when it has
    // none. Fields the packet is too short to hold are left out.
    void EventText(const char* pkt, quint32 bytes, std::string& text) const;

    char mBasicHeader[336];
    std::vector<std::unique_ptr<NEVExtendedHeader>> mExtHeaders;
    std::map<int, NEVelectrodeInfo> mElectrodes;
    int mRecordTicks = -1;
    std::string mName;
    std::ofstream mAno;
    std::ifstream mIn;
    bool mTruncatedTail = false;
};
