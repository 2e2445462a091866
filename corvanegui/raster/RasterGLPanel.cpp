// Construction, destruction, connections and the settings map of the panel,
// with the restoring of lines from saved GUIDs and the channel map index.
// Grouping is in RasterGLPanelGrouping.cpp, lines in and out in
// RasterGLPanelSignals.cpp, highlight, hit tests and scrolling in
// RasterGLPanelHighlight.cpp, keyboard and mouse in RasterGLPanelInput.cpp,
// the context menu in RasterGLPanelMenu.cpp.
#include "RasterGLPanel.h"

#include "CorvaneException.h"
#include "RasterLine.h"
#include "RasterLineGroup.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalSet.h"

#include <QOpenGLFramebufferObject>
#include <QShowEvent>

#include <cmath>

// Carries the panel through its life: the constructor restores lines and modes from a settings map
// and wires the panel to its signal set, Settings writes such a map back, and the destructor takes
// everything down in dependency order. Restoring runs from LoadSettings, which checks each saved
// value and brings the set's selection in line with the saved signals, to InitLines, which adds
// the lines. Saved per-line values travel as parallel lists, and GUIDs tie them to their signals
// on the way in. The scroll offset comes last, because InitLines resets it and it depends on the
// finished row layout.
const QString RasterGLPanel::KEY_RasterMode = QStringLiteral("KEY_RasterMode");
const QString RasterGLPanel::KEY_RasterSpeed = QStringLiteral("KEY_RasterSpeed");
// Saved maps hold these strings, some of which differ from the constant's name. After a change to
// one, values stored under the old string read as missing and their fallbacks apply.
const QString RasterGLPanel::KEY_SortMode = QStringLiteral("KEY_LineSortingMode");
const QString RasterGLPanel::KEY_ColorOn = QStringLiteral("KEY_LineColorsEnabled");
const QString RasterGLPanel::KEY_ClipOn = QStringLiteral("KEY_SignalClippingEnabled");
const QString RasterGLPanel::KEY_SelectedSigs = QStringLiteral("KEY_SelectedSignals");
const QString RasterGLPanel::KEY_LineHights = QStringLiteral("KEY_HeightsOfAllLines");
const QString RasterGLPanel::KEY_LineRanges = QStringLiteral("KEY_DisplayRangesOfAllLines");
const QString RasterGLPanel::KEY_TopVisLine = QStringLiteral("KEY_FirstVisibleLine");
const QString RasterGLPanel::KEY_SigAvg = QStringLiteral("KEY_SignalRecentAverage");
const QString RasterGLPanel::KEY_AutoFitOn = QStringLiteral("KEY_AutoFitEnabled");

namespace {

const char kCtorWhere[] =
    "RasterGLPanel::RasterGLPanel(VexaCache *, VexaSignalSet *, bool, QGLFormat *, QWidget *, QMap<QString, "
    "QVariant>)";

// Settings values come from a map that a host may have read from a file the
// user can edit, where every number may arrive as text: a value of the wrong
// kind reads as missing.
bool IsScalar(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return false;
    // Containers are refused before any conversion is tried, so a list stored where a single value
    // belongs counts as missing.
    switch (v.userType()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QByteArrayList:
        return false;
    default:
        return true;
    }
}

// Convert is the QVariant member function to use, such as toInt. The target is written only when
// the conversion reports success, so a caller's preset value survives bad input.
template <typename T, T (QVariant::*Convert)(bool*) const> bool ReadNumber(const QVariant& v, T* out)
{
    if (!IsScalar(v))
        return false;
    bool ok = false;
    const T value = (v.*Convert)(&ok);
    if (ok)
        *out = value;
    return ok;
}

bool ReadInt(const QVariant& v, int* out)
{
    return ReadNumber<int, &QVariant::toInt>(v, out);
}

bool ReadUInt(const QVariant& v, quint32* out)
{
    return ReadNumber<uint, &QVariant::toUInt>(v, out);
}

// Text such as "nan" or "inf" can convert to a float successfully, so the result is also tested
// for being finite before it reaches the caller.
bool ReadFloat(const QVariant& v, float* out)
{
    float value = 0.0f;
    if (!ReadNumber<float, &QVariant::toFloat>(v, &value) || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

bool ReadBool(const QVariant& v, bool* out)
{
    if (!IsScalar(v))
        return false;
    if (v.userType() == QMetaType::Bool) {
        *out = v.toBool();
        return true;
    }
    // QVariant's own toBool takes nearly any non-empty text as true. Here only the four known
    // words count, after trimming and ignoring case: " TRUE " reads as true, "off" reads as
    // missing.
    if (v.userType() == QMetaType::QString || v.userType() == QMetaType::QByteArray) {
        const QString text = v.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1")) {
            *out = true;
            return true;
        }
        if (text == QLatin1String("false") || text == QLatin1String("0")) {
            *out = false;
            return true;
        }
        return false;
    }
    // What remains is read as an integer, any non-zero value being true.
    int number = 0;
    if (!ReadInt(v, &number))
        return false;
    *out = number != 0;
    return true;
}

template <typename T> T Setting(const QMap<QString, QVariant>& map, const QString& key, T fallback,
                                bool (*read)(const QVariant&, T*))
{
    // An absent key gives an invalid QVariant, which the readers refuse, so absent and unreadable
    // values both end in the fallback.
    T value = fallback;
    return read(map.value(key), &value) ? value : fallback;
}

QVariantList ReadList(const QVariant& v)
{
    if (v.userType() == QMetaType::QVariantList || v.userType() == QMetaType::QStringList)
        return v.toList();
    return QVariantList();
}

// A saved height or half range: 0 and missing entries read as -1 (the new
// line keeps its default); larger values are held to the limit.
int RestoredSize(const QVariantList& list, int i, int limit)
{
    // With a limit of 1001, a saved 51 stays 51 and 5000 becomes 1001, while 0, unreadable text or
    // an index past the list's end gives -1.
    int value = -1;
    if (i >= list.size() || !ReadInt(list.at(i), &value) || value == 0)
        return -1;
    return qMin(value, limit);
}

} // namespace

RasterGLPanel::RasterGLPanel(VexaCache* cache, VexaSignalSet* signalSet, bool autoUpdate, QGLFormat* format,
                             QWidget* parent, QMap<QString, QVariant> settings)
    : CorvaneGLWidget(cache, format ? format : KeptPictureGLFormat(), autoUpdate, parent, settings),
      mLineHeights({9, 13, 21, 31, 51, 71, 101, 201, 301, 501, 701, 1001}),
      mHalfDisplayRanges({1,       2,       5,       10,       20,       50,       100,      200,
                          500,     1000,    2000,    5000,     10000,    20000,    50000,    100000,
                          200000,  500000,  1000000, 2000000,  5000000,  10000000, 20000000, 50000000}),
      mTimeScales({2, 4, 6, 10, 20, 40, 80}),
      mSignalSet(signalSet),
      mSignalServer(cache, nullptr)
{
    // Registered by name so that queued connections can carry the type as a signal argument.
    qRegisterMetaType<Corvane::MappedSortType>("Corvane::MappedSortType");
    mMeasureFont.setPixelSize(12);

    // Both arguments are checked before the exception is thrown, so one message names everything
    // missing. This must precede LoadSettings, which dereferences the cache and the set.
    QStringList problems;
    if (!cache)
        problems << tr("VexaClient arg was NULL!");
    if (!signalSet)
        problems << tr("VexaSignalSet arg was NULL!");
    if (!problems.isEmpty()) {
        const QString text = problems.join(QStringLiteral("<br>"));
        VexaCache::RLog(VexaLogger::LOG_ERROR, text, QLatin1String(kCtorWhere));
        throw CorvaneException(text, QLatin1String(kCtorWhere));
    }

    // Virtual, but called from a constructor: this class's version runs even when a derived class
    // overrides it.
    LoadSettings(settings);
    BuildMapIndex();
    SetupUI();
    // Connected only after the restore, so selection changes LoadSettings makes in the set do not
    // come back through these slots; InitLines adds the lines itself.
    Connect();
    emit ColorEnabledChngd(mColorEnabled);
    emit ClippingChanged(mClipping);
    emit SortingChanged(mSortCriteria);
    emit RasterModeToggled(mRasterMode);
    emit ChangeMapSort(Corvane::MappedSortType(mMappedSortType));
    std::fill(std::begin(mTimeMarks), std::end(mTimeMarks), quint8(0));
}

RasterGLPanel::~RasterGLPanel()
{
    // The thread must have ended before lines and feeds go, since it works on those feeds. Stop
    // only requests the end; wait blocks until it has happened.
    mSignalServer.Stop(false);
    mSignalServer.wait();
    // The picture's buffers go with the context that made them.
    if (mFramebuffer && context() && context()->isValid()) {
        // GL objects can be deleted only while their context is current.
        makeCurrent();
        mScratch.Release();
        mFramebuffer.reset();
    }
    // With the thread ended the server releases each feed at once.
    const QList<RasterLine*> lines = mGroupOfLine.keys();
    // The line pointers are copied first and the bookkeeping emptied, because ReleaseLine expects
    // a line that is in no group.
    mGroupOfLine.clear();
    mNewLines.clear();
    mLineToReveal = nullptr;
    for (RasterLine* line : lines)
        ReleaseLine(line);
    // qDeleteAll deletes the objects but leaves their pointers in the container, hence each clear.
    qDeleteAll(mGroups);
    mGroups.clear();
    qDeleteAll(mSourceGroupIdxs);
    mSourceGroupIdxs.clear();
}

void RasterGLPanel::SetupUI()
{
    setAutoFillBackground(false);
    // The widget paints all its pixels itself; without these attributes Qt would fill the
    // background before each paint, which can flicker.
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // Makes Qt emit customContextMenuRequested on a right click, which Connect leads to
    // ShowContextMenu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    mMeasureFont.setPixelSize(12);
}

void RasterGLPanel::Connect()
{
    // Signal to signal: the panel re-emits the server's notice. Under the automatic connection
    // type, an emission from the server's thread is queued to the GUI thread.
    connect(&mSignalServer, &VexaSignalServer::ClockDomainReset, this, &RasterGLPanel::ClockDomainReset);
    // The slots' trailing arguments keep their defaults.
    connect(mSignalSet, &VexaSignalSet::SignalSelected, this,
            [this](const VexaSignalMetadata* pMetadata) { AddSignal(pMetadata); });
    connect(mSignalSet, &VexaSignalSet::SignalUnselected, this, &RasterGLPanel::RemoveSignal);
    connect(mSignalSet, &VexaSignalSet::SignalsSelected, this, [this](SigMDataList sigs) { AddSignals(sigs); });
    connect(mSignalSet, &VexaSignalSet::SignalsUnselected, this, &RasterGLPanel::RemoveSignals);
    connect(this, &QWidget::customContextMenuRequested, this, &RasterGLPanel::ShowContextMenu);
    // The set deletes the metadata right after this notice: direct, always.
    connect(mSignalSet, &VexaSignalSet::SignalsUnavailable, this, &RasterGLPanel::OnSignalsUnavailable,
            Qt::DirectConnection);
}

void RasterGLPanel::showEvent(QShowEvent* event)
{
    // Both flags are set before the base handler runs, so whatever it triggers already sees a
    // shown panel that needs a redraw.
    mShown = true;
    mRedrawRequested = true;
    CorvaneGLWidget::showEvent(event);
}

void RasterGLPanel::RefreshLabels()
{
    if (!mGLReady)
        return;
    mLabelledLineCount = mGroupOfLine.size();
    UpdateLabels(false);
    // Computed after the labels are rebuilt so that it uses the label width then in force: a 1000
    // pixel panel with 300 pixels of labels leaves 700 for signals.
    mSignalRegionWidth = mPanelWidth - mLabelWidth;
}

// ---------------------------------------------------------------------------
// Settings

QMap<QString, QVariant> RasterGLPanel::Settings() const
{
    // Index i in all five lists means the same line, counted group by group from the top.
    // LoadSettings relies on this, so every line must append to each list.
    QVariantList guids;
    QVariantList heights;
    QVariantList ranges;
    QVariantList averages;
    QVariantList autoFits;
    for (const RasterLineGroup* group : mGroups) {
        for (int i = 0; i < group->mLineCount; ++i) {
            const RasterLine* line = group->mLines[i];
            guids << QVariant(uint(line->mMetadata->mGUID));
            heights << QVariant(line->Height());
            ranges << QVariant(line->mHalfDisplayRange);
            averages << QVariant(line->mRecentAvg);
            autoFits << QVariant(line->mCenterOnAverage);
        }
    }
    QMap<QString, QVariant> map;
    map.insert(KEY_RasterMode, mRasterMode);
    map.insert(KEY_RasterSpeed, mMsecPerBin);
    map.insert(KEY_SortMode, mSortCriteria);
    map.insert(KEY_ColorOn, mColorEnabled);
    map.insert(KEY_ClipOn, mClipping);
    map.insert(KEY_SelectedSigs, guids);
    map.insert(KEY_LineHights, heights);
    map.insert(KEY_LineRanges, ranges);
    map.insert(KEY_SigAvg, averages);
    map.insert(KEY_AutoFitOn, autoFits);
    // The scroll position is saved as a row index rather than in pixels, so it still fits when row
    // heights differ after restoring.
    map.insert(KEY_TopVisLine, FirstVisibleGroupIdx());
    return map;
}

void RasterGLPanel::LoadSettings(QMap<QString, QVariant> settings)
{
    mRasterMode = Setting(settings, KEY_RasterMode, 0, ReadInt);
    // A restored pause resumes sweeping.
    mModeBeforePause = mRasterMode == 2 ? 0 : mRasterMode;

    // The fallback is the fourth time scale, 10 ms per bin. A saved 0 or negative value becomes 3,
    // 10000 is kept, and 20000 becomes 10.
    mMsecPerBin = Setting(settings, KEY_RasterSpeed, mTimeScales.at(3), ReadInt);
    if (mMsecPerBin <= 0)
        mMsecPerBin = 3;
    else if (mMsecPerBin > MaxRestoredMsecPerBin)
        mMsecPerBin = DefaultMsecPerBin;
    // The server must cut bins of the width the panel counts with.
    mSignalServer.SetMsecPerBin(mMsecPerBin);

    mSortCriteria = Setting(settings, KEY_SortMode, 1, ReadInt);
    mColorEnabled = Setting(settings, KEY_ColorOn, false, ReadBool);
    mClipping = Setting(settings, KEY_ClipOn, true, ReadBool);

    const QVariantList savedGuids = ReadList(settings.value(KEY_SelectedSigs));
    const QVariantList savedHeights = ReadList(settings.value(KEY_LineHights));
    const QVariantList savedRanges = ReadList(settings.value(KEY_LineRanges));
    const QVariantList savedAverages = ReadList(settings.value(KEY_SigAvg));
    const QVariantList savedAutoFits = ReadList(settings.value(KEY_AutoFitOn));

    QList<quint32> guids;
    QMap<quint32, int> heights;
    QMap<quint32, int> ranges;
    QMap<quint32, float> averages;
    QMap<quint32, bool> autoFits;
    bool someUnselected = false;
    const QHash<quint32, VexaSignalMetadata*>& table = mSignalSet->Signals();
    // The index always refers to the saved position, so skipped entries do not shift the others:
    // with GUIDs A, B, C and heights 21, 31, 51, losing B still gives C its 51. Of a repeated
    // GUID, the first entry counts.
    for (int i = 0; i < savedGuids.size(); ++i) {
        quint32 guid = 0;
        if (!ReadUInt(savedGuids.at(i), &guid) || guids.contains(guid))
            continue;
        const VexaSignalMetadata* md = table.value(guid);
        if (!md || !mCache->SignalIsPublished(guid))
            continue;
        guids.append(guid);
        heights.insert(guid, RestoredSize(savedHeights, i, MaxRestoredHeight));
        ranges.insert(guid, RestoredSize(savedRanges, i, MaxRestoredHalfRange));
        // An unreadable average gets no entry, and InitLines then passes 0.
        float average = 0.0f;
        if (i < savedAverages.size() && ReadFloat(savedAverages.at(i), &average))
            averages.insert(guid, average);
        bool autoFit = false;
        autoFits.insert(guid, i < savedAutoFits.size() && ReadBool(savedAutoFits.at(i), &autoFit) && autoFit);
        someUnselected = someUnselected || !md->mSelected;
    }
    // The GUIDs are distinct and all in the set, so equal counts with none unselected mean the
    // selection already matches. If A and B are saved but A, B and C are selected, the counts 2
    // and 3 differ and the selection is rebuilt. When no saved signal survives, the selection is
    // left alone.
    if ((someUnselected || mSignalSet->SelectedCount() != guids.size()) && !guids.isEmpty()) {
        mSignalSet->SetAllSelected(false);
        for (quint32 guid : qAsConst(guids))
            mSignalSet->SetSelected(guid, true, true);
    }

    InitLines(guids, heights, ranges, averages, autoFits);
    // Order and display cache are settled here because the offset lookup below needs row tops that
    // match the restored groups.
    SortLines();
    SetGroupsHighlighted(false);
    UpdateDisplayCache();

    const int top = Setting(settings, KEY_TopVisLine, 0, ReadInt);
    // An index outside the rows scrolls to the top. The offset is then held so the view does not
    // run past the last row: top 700, view 400 and total 900 give 500; rows shorter than the view
    // give 0.
    mVportOffsetY = top >= 0 && top < mGroups.size() ? mGroupTops.at(top) : 0;
    if (mVportOffsetY + mVportHeight > mTotalHeight)
        mVportOffsetY = qMax(0, mTotalHeight - mVportHeight);
    mRedrawRequested = true;
}

int RasterGLPanel::FirstVisibleGroupIdx() const
{
    // A row cut off by the viewport's top edge is passed over: with tops 0, 51 and 102, an offset
    // of 60 gives index 2. An offset of 120 finds no row and gives 0 with a warning. Both lists
    // bound the loop because their lengths may differ between a regrouping and the next layout.
    for (int i = 0; i < mGroups.size() && i < mGroupTops.size(); ++i)
        if (mGroupTops.at(i) >= mVportOffsetY)
            return i;
    VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING, tr("viewport y-axis offset is invalid!"),
                    QStringLiteral("int RasterGLPanel::FirstVisibleGroupIdx() const"), false);
    return 0;
}

// ---------------------------------------------------------------------------
// Lines from saved GUIDs, and the channel map index

void RasterGLPanel::InitLines(QList<quint32> guids, QMap<quint32, int> heights, QMap<quint32, int> ranges,
                              QMap<quint32, float> averages, QMap<quint32, bool> autoFits)
{
    QList<quint32> work = guids;
    // Without GUIDs the walk covers the set's own, and the per-line maps are emptied so that
    // values for other signals cannot apply.
    if (work.isEmpty()) {
        work = mSignalSet->GUIDs();
        heights.clear();
        ranges.clear();
        averages.clear();
        autoFits.clear();
    }
    for (quint32 guid : qAsConst(work)) {
        // The upper 16 bits of a GUID name its module and the upper 24 its stream: 0x00120305
        // belongs to module 0x00120000 and stream 0x00120300.
        const VexaModuleDesc* module = mCache->ModuleDescSHMEM(guid & 0xFFFF0000u);
        const VexaOutputStreamDesc* stream = mCache->StreamDescSHMEM(guid & 0xFFFFFF00u);
        if (module && stream) {
            // A signal of an inactive or hidden stream gets no line, even when it was saved.
            if (stream->header.flags & (VEXA_FLAG_INACTIVE | VEXA_FLAG_HIDDEN))
                continue;
            if (!guids.contains(guid))
                continue;
            mSignalSet->SetSelected(guid, true, true);
        }
        const VexaSignalMetadata* md = mSignalSet->Signals().value(guid);
        if (md && md->mSelected)
            AddSignal(md, false, heights.value(guid, -1), ranges.value(guid, -1), averages.value(guid, 0.0f),
                      autoFits.value(guid, false));
    }
    // Forgets what adding the lines recorded as new, so restored lines do not count as later
    // additions.
    mNewLines.clear();
    mLineToReveal = nullptr;
    // With a GUID list the sorting is left to the caller, as LoadSettings does right after this.
    if (guids.isEmpty())
        SortLines();
    ReassignLineColors();
    // The view returns to the origin, so a caller that wants another scroll position must set it
    // afterwards.
    if (mVportOffsetX != 0 || mVportOffsetY != 0) {
        mVportOffsetX = 0;
        mVportOffsetY = 0;
        mRedrawRequested = true;
    }
}

bool RasterGLPanel::BuildMapIndex()
{
    // Emptied before the checks, so a failed rebuild leaves no entries of an earlier map.
    mMapIndex.clear();
    if (!mCache || !mCache->ProcHasMappedChannels(1))
        return false;
    const QHash<quint32, QString> map = mCache->ProcChannelMap(1);
    for (const QString& label : map) {
        // A label reads as name, a second word and a bracketed index: "e7 A [12]" enters 12 under
        // "e7". Empty parts are kept, so a doubled space shifts the positions. Labels of fewer
        // than three parts are skipped, and an index that is no number enters as 0.
        const QStringList parts = label.split(QLatin1Char(' '));
        if (parts.size() < 3)
            continue;
        QString index = parts.at(2);
        index.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        bool ok = false;
        const int value = index.toInt(&ok, 10);
        mMapIndex.insert(parts.at(0).trimmed(), ok ? value : 0);
    }
    return !mMapIndex.isEmpty();
}
