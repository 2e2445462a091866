/*
 * Edits the names and row order of input channels in a table, then sends them out as labels or
 * saves them as map files. mGuidVec holds the rows in order, mMapData the record behind a GUID,
 * and the table is rebuilt from both when rows change. Channel packets come from the cache, are
 * parsed into records, and leave as ApplyMapData label texts or as map file lines. GUIDs must be
 * collected first, then read and sorted, then shown. mModified marks edits not yet saved to a file
 * and mApplied tells whether they were sent; the prompts depend on these two.
 */
#include "CorvaneConfigureMapping.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMainWindow>
#include <QSaveFile>
#include <QTableWidget>
#include <QToolBar>

#include <algorithm>
#include <cstddef>

#include "CorvaneFunctions.h"
#include "CorvanePrompt.h"
#include "Ui_CorvaneConfigureMapping.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaModuleCatalog.h"
#include "VexaPropertyRecords.h"

// Static, so all editors share the folder and the header text. CreateMapFolder fills both; until
// it has run, the folder is empty and mValidHeader keeps WriteMapFile from adding a header.
QString CorvaneConfigureMapping::mBaseDir;
QString CorvaneConfigureMapping::mHeaderText;
bool CorvaneConfigureMapping::mValidHeader = false;

namespace
{
const QString kResourceDir = QStringLiteral(":/corvane_global/");
// Doubles as a marker: ReadRecord leaves it as the input label of a channel it could not read, and
// IsUnreadable recognises such a record by comparing with it.
const QString kInvalidGuid = QStringLiteral("Invalid GUID");
// Table items carry their own row and column under these roles. UpdateTable sets them, and the
// edit and selection code reads them back to index mGuidVec.
constexpr int kRowRole = Qt::UserRole;
constexpr int kColumnRole = Qt::UserRole + 1;
// Sort keys for channels whose label holds no row number start here, so they follow channels with
// saved rows below 1000.
constexpr int kFirstOrder = 1000;
// Bracketed items in a full label: view coordinates, row number and thirteen map and head values.
// ParseUserLabel's pointer table must have one entry more, as its index 0 is not used.
constexpr int kItemCount = 15;
constexpr quint8 kAnalogIOModule = 33;
constexpr quint8 kDigitalIOModule = 34;
constexpr int kDefaultLabelAt = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, defaultLabel));
constexpr int kUserLabelAt = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, userLabel));

// Channels that are never mapped: outputs and the accelerometer.
const char* const kUnmappedLabels[] = {"accel", "Audio Out", "Analog Out", "Digital Out", "Parallel Out"};

// Pads to at least three digits: 7 gives "007", while 1234 stays "1234".
QString Padded(uint n)
{
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

// The processor inputs of a map file: label prefix, group words, and
// whether the number is the label's last word (else always 1).
struct InputKind
{
    // Matched against the start of the input label, and case matters.
    const char* prefix;
    const char* module;
    const char* group;
    bool numbered;
};
// The first matching prefix wins, so "Analog In grp" has to stand before "Analog In". The other
// way round, "Analog In grp 2" would match the shorter prefix and be written as BNC instead of
// GRP.
const InputKind kInputKinds[] = {
    {"Analog In grp", "AIO", "GRP", true}, {"Analog In", "AIO", "BNC", true}, {"Audio In", "AIO", "AUD", true},
    {"Digital In", "DIO", "BNC", true},    {"Parallel In", "DIO", "PAR", false},
};
}  // namespace

// Returns false if the folder can't be made or a sample map could not be copied. A missing header
// is no failure here: it only leaves mValidHeader false, and saved files then go without that
// text.
bool CorvaneConfigureMapping::CreateMapFolder()
{
    mValidHeader = ReadTextFileToQString(kResourceDir + QStringLiteral("mapheader.txt"), mHeaderText);
    mBaseDir = QDir::homePath() + QStringLiteral("/Corvane/mapFiles");
    if (!QDir(mBaseDir).exists()) {
        // The result of mkpath is not used; the second exists() test decides, so a folder that
        // appeared in the meantime counts as success.
        QDir().mkpath(mBaseDir);
        if (!QDir(mBaseDir).exists()) {
            VexaLogger::LogWarning(QStringLiteral("Unable to create map folder [%1]").arg(mBaseDir),
                                   QStringLiteral("static bool CorvaneConfigureMapping::CreateMapFolder()"), false);
            return false;
        }
    }
    return CopyMissingMapFiles();
}

// A file that is already there is left alone, so changes the user made to a sample survive the
// next start. One failing file does not stop the others; it only turns the result false.
bool CorvaneConfigureMapping::CopyMissingMapFiles()
{
    const QString where = QStringLiteral("static bool CorvaneConfigureMapping::CopyMissingMapFiles()");
    bool ok = true;
    const QStringList names = QDir(kResourceDir).entryList(QStringList{QStringLiteral("*.map")});
    for (const QString& name : names) {
        const QString target = mBaseDir + QLatin1Char('/') + name;
        if (QFile::exists(target))
            continue;
        QString text;
        if (!ReadTextFileToQString(kResourceDir + name, text)) {
            VexaLogger::LogWarning(QStringLiteral("Unable to read map file %1 in resources").arg(name), where, false);
            ok = false;
            continue;
        }
        // Written aside and renamed into place once whole: a copy cut short
        // (a full disk) must not stand as the sample, or the next start
        // would take it for the user's own and never copy it again.
        QSaveFile file(target);
        // Latin-1 here mirrors the decoding in ReadTextFileToQString, so every byte of the
        // resource comes out as it went in.
        const QByteArray bytes = text.toLatin1();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            VexaLogger::LogWarning(QStringLiteral("Unable to create map file %1").arg(target), where, false);
            ok = false;
            continue;
        }
        // The flush is checked on its own: commit() takes a failed flush on
        // close for success.
        if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
            VexaLogger::LogWarning(
                QStringLiteral("Unable to write map file %1. Reason[%2]").arg(target, file.errorString()), where, false);
            ok = false;
        }
    }
    return ok;
}

// The text is cleared before the file is opened, so after a failure the caller holds an empty
// string and not what it passed in. Latin-1 maps each byte to one character, so decoding has no
// error case.
bool CorvaneConfigureMapping::ReadTextFileToQString(QString path, QString& text)
{
    text.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    text = QString::fromLatin1(file.readAll());
    file.close();
    return true;
}

// ---------------------------------------------------------------------------
// Construction and form

CorvaneConfigureMapping::CorvaneConfigureMapping(QWidget* parent, VexaCache* cache, bool autoLoad, bool frontEndsOnly)
    : QDialog(parent), mCache(cache), mAutoLoad(autoLoad), mFrontEndsOnly(frontEndsOnly),
      mUi(new Ui_CorvaneConfigureMapping)
{
    // The result is not checked: the editor opens even without a map folder. It runs first because
    // saving relies on the folder path and header it stores.
    CreateMapFolder();
    mUi->setupUi(this);
    setWindowTitle(QStringLiteral("Configure Signal Mapping"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    SetupUI();
    // Has to follow SetupUI, which creates the actions that Connect reads.
    Connect(true);
    show();
    // The three steps depend on each other: the first collects GUIDs, the second reads and sorts
    // them, the third draws the rows. Without auto load the table stays empty until OnAddToTable
    // or a reset fills it.
    if (mAutoLoad) {
        AutoLoadSignalData();
        RefreshSignalData(false);
        UpdateTable(nullptr);
    }
}

CorvaneConfigureMapping::~CorvaneConfigureMapping()
{
    // Frees the form object only; the widgets it set up are children of the dialog and go with it.
    delete mUi;
}

void CorvaneConfigureMapping::SetupUI()
{
    QTableWidget* table = mUi->tableWidget_Mapping;
    table->clearContents();
    table->setHorizontalHeaderLabels({QStringLiteral("Input Signal"), QStringLiteral("Mapped Input Name")});

    // A tool bar lives in a main window; a parentless one hosts it here.
    auto* host = new QMainWindow(nullptr);
    auto* bar = new QToolBar(host);
    bar->setStyleSheet(QStringLiteral("QToolBar { spacing: 6px; margin: 0px; border: 0px; }"));
    bar->setFixedHeight(40);
    bar->setMovable(false);
    host->addToolBar(bar);
    // Puts a separator in front of the new action and uses one text as both its name and its tool
    // tip. The caller keeps the returned pointer, which Connect needs; the bar owns the action.
    const auto add = [&](const char* icon, const char* text) {
        bar->addSeparator();
        QAction* a = bar->addAction(QIcon(kResourceDir + QLatin1String(icon)), QLatin1String(text));
        a->setToolTip(QLatin1String(text));
        return a;
    };
    mActionSave = add("gfx-fn-Save.png", "Save Map File");
    mActionApply = add("gfx-fn-Apply.png", "Apply Map File");
    mActionReset = add("gfx-fn-ResetMapping.png", "Reset to current Map Data");
    mActionUp = add("gfx-fn-MoveOneUp.png", "Move selected items up one row");
    mActionDown = add("gfx-fn-MoveOneDown.png", "Move selected items down one row");
    mActionTop = add("gfx-fn-MoveToTop.png", "Move selected items to top");
    mActionBottom = add("gfx-fn-MoveToBottom.png", "Move selected items to bottom");
    mActionRemove = add("gfx-fn-RemoveSelected.png", "Remove selected items");
    bar->addSeparator();
    // The layout gives the host window the dialog as parent, so it is destroyed along with the
    // dialog although it was created without one.
    mUi->horizontalLayout_bar->addWidget(host, 0, Qt::AlignTop);

    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    UpdateTable(nullptr);
}

// Calls must alternate between true and false: connecting twice would run every slot twice per
// signal. OnActionResetMap uses the pair to silence the editor while it rebuilds the rows. An
// action added to the tool bar needs an entry in the table below to do anything.
void CorvaneConfigureMapping::Connect(bool on)
{
    QTableWidget* table = mUi->tableWidget_Mapping;
    const struct
    {
        QAction* action;
        void (CorvaneConfigureMapping::*slot)();
    } actions[] = {
        {mActionSave, &CorvaneConfigureMapping::OnActionSave},
        {mActionApply, &CorvaneConfigureMapping::OnActionApply},
        {mActionReset, &CorvaneConfigureMapping::OnActionResetMap},
        {mActionUp, &CorvaneConfigureMapping::OnActionMoveOneRowUp},
        {mActionDown, &CorvaneConfigureMapping::OnActionMoveOneRowDown},
        {mActionTop, &CorvaneConfigureMapping::OnActionMoveRowsToTop},
        {mActionBottom, &CorvaneConfigureMapping::OnActionMoveRowsToBottom},
        {mActionRemove, &CorvaneConfigureMapping::OnActionRemoveSelections},
    };
    if (on) {
        connect(table, &QTableWidget::itemChanged, this, &CorvaneConfigureMapping::OnTableItemChanged);
        for (const auto& a : actions)
            connect(a.action, &QAction::triggered, this, a.slot);
        // Emitting ForceResetMap has the same effect as the reset action, with no question asked.
        connect(this, &CorvaneConfigureMapping::ForceResetMap, this, &CorvaneConfigureMapping::OnActionResetMap);
    } else {
        disconnect(table, &QTableWidget::itemChanged, this, &CorvaneConfigureMapping::OnTableItemChanged);
        for (const auto& a : actions)
            disconnect(a.action, &QAction::triggered, this, a.slot);
        disconnect(this, &CorvaneConfigureMapping::ForceResetMap, this, &CorvaneConfigureMapping::OnActionResetMap);
    }
}

void CorvaneConfigureMapping::ConfigureStyleSheets(QString table, QString, QString, QString)
{
    mUi->tableWidget_Mapping->setStyleSheet(table);
}

// ---------------------------------------------------------------------------
// Reading the channels

bool CorvaneConfigureMapping::AutoLoadSignalData()
{
    // Appends to mGuidVec without clearing it or looking for duplicates, so the list must be empty
    // beforehand; OnActionResetMap clears it for that reason. Without a cache nothing changes, the
    // two state flags included.
    if (!mCache)
        return false;
    const QList<quint8> procs = mCache->ProcIDs();
    for (quint8 p : procs) {
        const QList<quint8> modules = mCache->FrontEndModules(p);
        for (quint8 m : modules) {
            if (mFrontEndsOnly && (m == kAnalogIOModule || m == kDigitalIOModule))
                continue;
            QString module = mCache->ModuleLabel(p, m);
            module.remove(QStringLiteral("front end"));
            // Every channel's label, a line each: for whoever debugs the editor.
            if (VexaLogger::Tracing()) {
                VexaLogger::Trace(QStringLiteral("%1 - %2 (%3)")
                                      .arg(mCache->FrontEndLabel(p, m, false), module.trimmed(),
                                           mCache->ModuleKnSnHwFwStr(p, m)));
                // The length is bounded by the field size because a label may fill its field with
                // no terminating zero.
                for (const VexaPhysicalChannelDesc* d : mCache->PhysChanDescsSHMEM(p, m))
                    VexaLogger::Trace(QString::fromLatin1(d->defaultLabel, int(qstrnlen(d->defaultLabel, kVexaLabelLen))));
            }
            // Collection order is processor, then module, then channel. RefreshSignalData falls
            // back on it for channels with equal sort keys.
            mGuidVec += QVector<quint32>::fromList(mCache->PhysChanPropGUIDs(p, m));
        }
    }
    // The list now mirrors what the cache holds, so there is nothing to save or to send.
    mModified = false;
    mApplied = true;
    return true;
}

// False means the channel must not get a row, which happens only for the unmapped labels. An
// unreadable channel still returns true: it gets kInvalidGuid as input label and its GUID number
// as name, so that the user sees it in the table.
bool CorvaneConfigureMapping::ReadRecord(quint32 guid, ConfigureMapData& record) const
{
    // Resetting the record would wipe the sort key that the caller put in, so it is carried
    // across.
    const int order = record.order;
    record = ConfigureMapData();
    record.guid = guid;
    // A label without items keeps the caller's sort key.
    record.order = order;
    QString label = kInvalidGuid;
    QString userLabel = QString::number(guid);
    quint8 buffer[VexaModuleCatalog::MaxPacketBytes];
    const auto* pkt = reinterpret_cast<const VexaConfigPacket*>(buffer);
    // The order of the tests matters: the buffer holds a packet only after PropPkt succeeds, and
    // only then can its type and size be examined. A packet too short for a full channel
    // descriptor counts as unreadable, which keeps the field reads below within valid data.
    const bool read = mCache && mCache->PropPkt(guid, buffer) &&
                      pkt->property.type == Vexa::TypePhysicalChannelDesc &&
                      VexaPacketBytes(&pkt->header) >= Vexa::MinPacketBytes(Vexa::TypePhysicalChannelDesc);
    if (read) {
        const auto* desc = reinterpret_cast<const VexaPhysicalChannelDesc*>(&pkt->property);
        label = VexaCache::PktText(pkt, kDefaultLabelAt, kVexaLabelLen);
        userLabel = VexaCache::PktText(pkt, kUserLabelAt, kVexaLabelLen);
        record.port = desc->portIndex;
        record.frontEnd = desc->frontEndIndex;
        record.pin = desc->pinIndex;
    }
    // The word may stand anywhere in the label, so "Audio Out 3" is dropped as well. kInvalidGuid
    // contains none of these words, so unreadable channels pass.
    for (const char* unmapped : kUnmappedLabels)
        if (label.contains(QLatin1String(unmapped)))
            return false;
    record.inputLabel = label;
    ParseUserLabel(userLabel, record);
    return true;
}

QString CorvaneConfigureMapping::GetMapExtraDataAt(int index, const QStringList& parts)
{
    // A label with fewer items than expected is normal: the missing ones come back empty, and the
    // label and file writers test for that.
    if (index < 0 || index >= parts.size())
        return QString();
    // Splitting at '[' leaves the closing bracket and the blank after it on the piece, so "10] "
    // becomes "10".
    QString item = parts.at(index);
    item.remove(QLatin1Char(']'));
    return item.trimmed();
}

// Takes a label apart as BuildLabelText puts it together. "LFP1 [0, 0] [5]" gives the name "LFP1"
// and the extra text "[0, 0] [5]"; the split yields "", "0, 0] " and "5]", so item 1 is "0, 0" and
// item 2, the row number, sets the sort key to 5.
void CorvaneConfigureMapping::ParseUserLabel(const QString& userLabel, ConfigureMapData& record)
{
    // With no blank, or with one at the very start, the whole text is the name and there are no
    // items. The sort key given by the caller then stays.
    const int blank = userLabel.indexOf(QLatin1Char(' '));
    if (blank < 1) {
        record.mapName = userLabel;
        record.extraText.clear();
    } else {
        record.mapName = userLabel.left(blank);
        record.extraText = userLabel.mid(blank + 1).trimmed();
    }
    if (record.extraText.isEmpty())
        return;
    // Piece 0 is whatever precedes the first bracket, so the items count from 1. Empty pieces must
    // be kept, or an empty item would shift all later ones down by one.
    const QStringList parts = record.extraText.split(QLatin1Char('['), Qt::KeepEmptyParts);
    // Positions must match the order in which BuildLabelText writes. Entry 2 is null because the
    // row number is a number, not a text, and is read separately after the loop.
    QString* const items[kItemCount + 1] = {
        nullptr,           &record.viewCoords, nullptr,          &record.mapX,      &record.mapY,
        &record.mapWidth,  &record.mapHeight,  &record.greenLimit, &record.yellowLimit, &record.redLimit,
        &record.blackLimit, &record.headX,     &record.headY,     &record.headWidth, &record.headHeight,
        &record.headOptions};
    for (int i = 1; i <= kItemCount; ++i)
        if (items[i])
            *items[i] = GetMapExtraDataAt(i, parts);
    // Not a number, or beyond 32 bits: 0.
    record.order = GetMapExtraDataAt(2, parts).toInt();
}

void CorvaneConfigureMapping::RefreshSignalData(bool reload)
{
    // Rows already read keep their places (only OnAddToTable leaves any);
    // the channels read now follow by sort key. The sort is stable, so
    // channels of equal keys all keep their rows, in collection order.
    QVector<quint32> kept;
    QVector<QPair<int, quint32>> read;
    // Advances once per channel that is accepted, also when the label brought its own key. Three
    // channels with keys 1000, 3 from its label, and 1002 thus end up with the second one first.
    int counter = kFirstOrder;
    const QVector<quint32> rows = mGuidVec;
    for (quint32 guid : rows) {
        // A record that exists is kept with the user's edits unless reload is set. This also
        // covers a channel that was removed from the table and added again, since removal leaves
        // its record in mMapData.
        if (!reload && mMapData.contains(guid)) {
            kept << guid;
            continue;
        }
        ConfigureMapData record;
        record.order = counter;
        if (!ReadRecord(guid, record)) {
            // An unmapped channel loses any earlier record too, and as it joins neither list it
            // drops out of mGuidVec below.
            mMapData.remove(guid);
            continue;
        }
        // The key is taken after ReadRecord, which may have replaced the counter value with the
        // row number from the label.
        read << qMakePair(record.order, guid);
        mMapData.insert(guid, record);
        ++counter;
    }
    std::stable_sort(read.begin(), read.end(),
                     [](const QPair<int, quint32>& a, const QPair<int, quint32>& b) { return a.first < b.first; });
    mGuidVec = kept;
    for (const auto& r : qAsConst(read))
        mGuidVec << r.second;
    mModified = false;
    mApplied = true;
}

// A GUID without any record counts as unreadable as well. Applying and saving both skip these
// rows, since their port, front end and pin are not known.
bool CorvaneConfigureMapping::IsUnreadable(quint32 guid) const
{
    const auto it = mMapData.constFind(guid);
    return it == mMapData.constEnd() || it->inputLabel == kInvalidGuid;
}

// Rebuilds all rows from mGuidVec and mMapData. The GUIDs in select come back selected; null
// selects nothing. The old items are deleted, so no item pointer may be kept across a call.
void CorvaneConfigureMapping::UpdateTable(const QVector<quint32>* select)
{
    QTableWidget* table = mUi->tableWidget_Mapping;
    // Filling the items is no edit: two channels that the instruments label
    // alike must not raise the "already used" box on every rebuild.
    const bool ignoring = mIgnoreItemChanges;
    mIgnoreItemChanges = true;
    table->setRowCount(0);
    for (int i = 0; i < mGuidVec.size(); ++i) {
        const quint32 guid = mGuidVec.at(i);
        const auto it = mMapData.constFind(guid);
        const QString texts[2] = {it != mMapData.constEnd() ? it->inputLabel : kInvalidGuid,
                                  it != mMapData.constEnd() ? it->mapName : QString::number(guid)};
        table->insertRow(i);
        for (int c = 0; c < 2; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            // The stored row is valid until the next change of mGuidVec, which is why code that
            // reorders or removes rows has to call this method afterwards.
            item->setData(kRowRole, i);
            item->setData(kColumnRole, c);
            table->setItem(i, c, item);
            // Only an item that already sits in a table can be selected, so this follows setItem.
            // The match is by GUID because row numbers change in a move.
            if (select && select->contains(guid))
                item->setSelected(true);
        }
    }
    // Puts back the earlier value instead of false: MoveRows has the flag set around its call and
    // still needs it afterwards.
    mIgnoreItemChanges = ignoring;
}

void CorvaneConfigureMapping::OnAddToTable(QVector<quint32> vec)
{
    // Without a cache the added channels cannot be read: nothing is added.
    if (!mCache)
        return;
    for (quint32 guid : vec) {
        // As the list grows inside the loop, a GUID that occurs twice in vec is added once too.
        if (mGuidVec.contains(guid))
            continue;
        VexaLogger::Trace(QStringLiteral("Adding guid %1").arg(guid));
        mGuidVec << guid;
    }
    // Without reload, rows already present keep their place and edited names, and the new channels
    // line up behind them.
    RefreshSignalData(false);
    UpdateTable(nullptr);
}

// ---------------------------------------------------------------------------
// Names

QString CorvaneConfigureMapping::CleanMapName(const QString& typed)
{
    // Labels are 8-bit text: what lies beyond Latin-1 would reach the
    // instrument as '?' while the table showed the typed name.
    QString name = typed;
    // Blanks and brackets delimit the parts of a label and semicolons the fields of a map file
    // line, so a name holding them would be read back wrongly. Replacement is one for one: "my
    // unit[1]" becomes "my_unit_1_".
    for (QChar& c : name)
        if (c.isSpace() || c == QLatin1Char(';') || c == QLatin1Char('[') || c == QLatin1Char(']') ||
            c.unicode() > 0xFF || c.unicode() < 0x20)
            c = QLatin1Char('_');
    return name;
}

// Accepts names with no dot or with one inside: "A.LFP" passes, "A.B.C", ".LFP" and "LFP." do not.
// It tells the user itself, but putting the old name back is the caller's job.
bool CorvaneConfigureMapping::HasValidGroupName(QString name)
{
    const int first = name.indexOf(QLatin1Char('.'));
    const int last = name.lastIndexOf(QLatin1Char('.'));
    if (first < 0)
        return true;
    QString reason;
    if (first != last)
        reason = QStringLiteral("Map names may not contain more than one dot (.) character!");
    // Comes second and replaces the first reason, so ".A.B" is reported for its leading dot.
    if (first == 0 || last == name.size() - 1)
        reason = QStringLiteral("Map names may not begin or end with a dot (.) character!");
    if (reason.isEmpty())
        return true;
    CorvanePrompt::Current()->Message(
        this, QMessageBox::NoIcon, QStringLiteral("Invalid Group format in Map Name"),
        reason + QStringLiteral("<br>Name must be of format &lt;GroupName&gt;.&lt;MapName&gt;<br>Restoring original name."),
        QMessageBox::Ok, QMessageBox::NoButton);
    return false;
}

// Checks a typed name and stores it in the record. setText on the item raises itemChanged again,
// so this method runs nested inside itself; the nested pass sees the stored name or the accepted
// one. Code added here must cope with that.
void CorvaneConfigureMapping::OnTableItemChanged(QTableWidgetItem* item)
{
    if (mIgnoreItemChanges || !item)
        return;
    const QString typed = item->text().trimmed();
    const int row = item->data(kRowRole).toInt();
    const int column = item->data(kColumnRole).toInt();
    // Only the second column holds names. The row check guards the index into mGuidVec.
    if (column != 1 || row < 0 || row >= mGuidVec.size())
        return;
    const quint32 guid = mGuidVec.at(row);
    auto it = mMapData.find(guid);
    if (it == mMapData.end())
        return;
    const QString old = it->mapName;
    // An empty name is valid and skips the checks: many rows may be without one. ActionApply then
    // sends no label for the channel.
    if (typed.isEmpty()) {
        it->mapName.clear();
        return;
    }
    const QString name = CleanMapName(typed);
    if (name != typed) {
        CorvanePrompt::Current()->Message(
            this, QMessageBox::NoIcon, QStringLiteral("Invalid Character(s) in Map Name"),
            QStringLiteral("'%1' contains invalid character(s)!<br>Invalid character(s) replaced with an "
                           "underscore<br>Renamed to '%2'")
                    .arg(typed.toHtmlEscaped(), name.toHtmlEscaped()) +
                QStringLiteral("<br>Map names may not contain the following characters: "
                               "&lt;tab&gt; &lt;whitespace&gt; [ ] ;<br>"
                               "Characters beyond Latin-1 are replaced as well."),
            QMessageBox::Ok, QMessageBox::NoButton);
        item->setText(mMapData.value(guid).mapName);
    }
    // The comparison is exact, so "LFP" and "lfp" may coexist. Only channels still in the table
    // count; the name of a removed one is free for use.
    for (quint32 other : qAsConst(mGuidVec)) {
        if (other != guid && mMapData.value(other).mapName == name) {
            CorvanePrompt::Current()->Message(
                this, QMessageBox::NoIcon, QStringLiteral("Map Name already used"),
                QStringLiteral("'%1' is already used as a map name!<br>Original name will be restored.")
                    .arg(name.toHtmlEscaped()),
                QMessageBox::Ok, QMessageBox::NoButton);
            item->setText(mMapData.value(guid).mapName);
            return;
        }
    }
    if (!HasValidGroupName(name)) {
        item->setText(mMapData.value(guid).mapName);
        return;
    }
    // The inner passes above may have stored; look the record up again.
    it = mMapData.find(guid);
    // Stored before setText, so that the nested pass finds the name unchanged and leaves the flags
    // alone.
    it->mapName = name;
    // Needed when blanks around the name were trimmed or characters replaced: " LFP " is stored as
    // "LFP", and the cell has to show that.
    if (item->text() != name)
        item->setText(name);
    if (old != name) {
        mModified = true;
        mApplied = false;
    }
}

// ---------------------------------------------------------------------------
// Rows

int CorvaneConfigureMapping::GetSelectedIndexVec(QVector<int>& rows) const
{
    // Whole rows are selected, so a row shows up once per column and the repeat is dropped. Rows
    // are appended in selection order; a caller that needs them ascending must sort.
    for (const QTableWidgetItem* item : mUi->tableWidget_Mapping->selectedItems()) {
        const int row = item->data(kRowRole).toInt();
        if (!rows.contains(row))
            rows << row;
    }
    return rows.size();
}

void CorvaneConfigureMapping::GetSelectedGuids(const QVector<int>& rows, QVector<quint32>& guids) const
{
    guids.clear();
    for (int row : rows)
        guids << mGuidVec.value(row);
}

// Works out which old row goes to which new place, then rebuilds mGuidVec from that. Moving rows
// 0, 1 and 3 of five up: 0 is at the top and stays, 1 finds place 0 taken and stays, 3 goes to 2,
// and the unselected rows 2 and 4 fill places 3 and 4. The new order is 0, 1, 3, 2, 4.
void CorvaneConfigureMapping::MoveRows(Move how)
{
    mIgnoreItemChanges = true;
    QVector<int> selected;
    GetSelectedIndexVec(selected);
    // Moving up relies on ascending order, as a row must know whether the place above it is taken.
    // For top and bottom it keeps the selected rows in their relative order.
    std::sort(selected.begin(), selected.end());
    if (selected.isEmpty()) {
        mIgnoreItemChanges = false;
        return;
    }
    QVector<quint32> reselect;
    // Must happen before mGuidVec is reordered, while the row numbers still point at the selected
    // channels.
    GetSelectedGuids(selected, reselect);
    const int n = mGuidVec.size();
    QVector<int> places(n, -1);  // place -> old row
    QVector<int> rest;
    for (int r = 0; r < n; ++r)
        if (!selected.contains(r))
            rest << r;
    switch (how) {
    case Move::Up:
        for (int s : qAsConst(selected))
            places[s >= 1 && places[s - 1] < 0 ? s - 1 : s] = s;
        break;
    case Move::Down:
        // Runs from the last row upward, the mirror image of moving up: with rows 1 and 4 of five,
        // 4 stays at the end and 1 goes to 2, giving 0, 2, 1, 3, 4.
        for (int k = selected.size() - 1; k >= 0; --k) {
            const int s = selected.at(k);
            places[s <= n - 2 && places[s + 1] < 0 ? s + 1 : s] = s;
        }
        break;
    case Move::Top:
        std::copy(selected.cbegin(), selected.cend(), places.begin());
        break;
    case Move::Bottom:
        std::copy(selected.cbegin(), selected.cend(), places.end() - selected.size());
        break;
    }
    int next = 0;
    for (int& place : places) {
        // The free places are exactly as many as the unselected rows, which take them in their old
        // order.
        if (place < 0)
            place = rest.value(next++);
    }
    QVector<quint32> order;
    order.reserve(n);
    for (int place : qAsConst(places))
        order << mGuidVec.at(place);
    mGuidVec = order;
    UpdateTable(&reselect);
    mIgnoreItemChanges = false;
    // The row number is part of the label that is sent, so a new order has to be saved and applied
    // just like a new name.
    mModified = true;
    mApplied = false;
}

void CorvaneConfigureMapping::OnActionMoveOneRowUp()
{
    MoveRows(Move::Up);
}

void CorvaneConfigureMapping::OnActionMoveOneRowDown()
{
    MoveRows(Move::Down);
}

void CorvaneConfigureMapping::OnActionMoveRowsToTop()
{
    MoveRows(Move::Top);
}

void CorvaneConfigureMapping::OnActionMoveRowsToBottom()
{
    MoveRows(Move::Bottom);
}

void CorvaneConfigureMapping::OnActionRemoveSelections()
{
    QVector<int> selected;
    if (GetSelectedIndexVec(selected) == 0)
        return;
    QVector<quint32> keep;
    for (int r = 0; r < mGuidVec.size(); ++r)
        if (!selected.contains(r))
            keep << mGuidVec.at(r);
    // Only the row goes; the record stays in mMapData. Applying sends labels for the remaining
    // rows and nothing for the removed ones.
    mGuidVec = keep;
    UpdateTable(nullptr);
    mModified = true;
    mApplied = false;
}

void CorvaneConfigureMapping::OnActionClearMap()
{
    mGuidVec.clear();
    UpdateTable(nullptr);
    mModified = true;
    mApplied = false;
}

// Drops all edits without asking and reads the channels again from the cache. Signals are off
// during the rebuild, so a return added between the two Connect calls would leave the tool bar
// dead.
void CorvaneConfigureMapping::OnActionResetMap()
{
    Connect(false);
    mUi->tableWidget_Mapping->setRowCount(0);
    mGuidVec.clear();
    AutoLoadSignalData();
    // Reload is needed here: otherwise the records with the user's edits would be kept.
    RefreshSignalData(true);
    UpdateTable(nullptr);
    Connect(true);
    mModified = false;
    mApplied = true;
}

// ---------------------------------------------------------------------------
// Apply and leaving

QString CorvaneConfigureMapping::BuildLabelText(const ConfigureMapData& r, int row)
{
    // Name "LFP1", coordinates "0, 0" and row 4 give "LFP1 [0, 0] [4]". The row counts from 0 and
    // becomes the sort key when the label is read again.
    QString text = r.mapName + QStringLiteral(" [") + r.viewCoords + QStringLiteral("] [") + QString::number(row) +
                   QLatin1Char(']');
    // All thirteen values are written or none. Empty ones still get their brackets, because
    // ParseUserLabel finds a value by its position alone.
    if (!r.mapX.isEmpty()) {
        for (const QString* item : {&r.mapX, &r.mapY, &r.mapWidth, &r.mapHeight, &r.greenLimit, &r.yellowLimit,
                                    &r.redLimit, &r.blackLimit, &r.headX, &r.headY, &r.headWidth, &r.headHeight,
                                    &r.headOptions})
            text += QStringLiteral(" [") + *item + QLatin1Char(']');
    }
    return text;
}

void CorvaneConfigureMapping::OnActionApply()
{
    ActionApply(true);
}

void CorvaneConfigureMapping::CommitOpenEditor()
{
    // A tool-bar click takes no focus, so a cell still being edited keeps
    // its text to itself: the name the user sees typed would not be saved
    // or applied. The delegate's own signals end the edit as Return does,
    // through the same checks as any edit.
    QTableWidget* table = mUi->tableWidget_Mapping;
    QWidget* editor = table->indexWidget(table->currentIndex());
    // Null means that no cell is being edited.
    if (!editor)
        return;
    QAbstractItemDelegate* delegate = table->itemDelegate(table->currentIndex());
    // Commit has to precede close, or the typed text would be lost. It changes the item, so
    // OnTableItemChanged checks and stores the name before this method returns.
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// The open cell is committed first so that mModified and the names are up to date. This method and
// ActionSave may call each other; both pass false, which keeps the other from asking the same
// question back.
void CorvaneConfigureMapping::ActionApply(bool promptSave)
{
    CommitOpenEditor();
    if (promptSave && mModified &&
        CorvanePrompt::Current()->Message(this, QMessageBox::NoIcon, QStringLiteral("Save Map Settings"),
                                          QStringLiteral("Settings have been modified.<br>Save changed Map Settings?"),
                                          QMessageBox::Yes | QMessageBox::No,
                                          QMessageBox::NoButton) == QMessageBox::Yes)
        ActionSave(false);

    QHash<quint32, QString> mapped;
    QStringList tooLong;
    for (int i = 0; i < mGuidVec.size(); ++i) {
        const quint32 guid = mGuidVec.at(i);
        // An unreadable descriptor names no pin: its row gives no label.
        if (IsUnreadable(guid))
            continue;
        const ConfigureMapData r = mMapData.value(guid);
        if (r.mapName.isEmpty())
            continue;
        const QString text = BuildLabelText(r, i);
        // The message counts rows from 1 as the user sees them, while the label holds the row
        // counted from 0. The loop goes on so that all rows that are too long are listed in one
        // box.
        if (text.size() > MaxLabelChars)
            tooLong << QStringLiteral("%1: '%2'").arg(i + 1).arg(r.mapName);
        mapped.insert(guid, text);
    }
    // The instrument would store such a label cut, losing its later items
    // (the row number among them) without a word: nothing is sent.
    if (!tooLong.isEmpty()) {
        CorvanePrompt::Current()->Message(
            this, QMessageBox::NoIcon, QStringLiteral("Map Label too long"),
            QStringLiteral("The labels of these rows would be longer than %1 characters:<br>%2<br>"
                           "Shorten their map names. Nothing was applied.")
                .arg(MaxLabelChars)
                .arg(tooLong.join(QStringLiteral("<br>"))),
            QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    if (!mapped.isEmpty())
        emit ApplyMapData(mapped);
    // mModified stays as it is: labels that were sent but not saved to a file still bring up the
    // question on closing.
    mApplied = true;
}

// Depends on unsaved edits only. No is the default button, so a hasty Return keeps the editor
// open.
bool CorvaneConfigureMapping::OkToExit()
{
    if (!mModified)
        return true;
    return CorvanePrompt::Current()->Message(
               this, QMessageBox::NoIcon, QStringLiteral("Exit Map Settings"),
               QStringLiteral("Settings have been modified.<br>Are you sure you want to exit"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// Ignoring the event is what keeps the window open. Escape reaches a dialog through reject() and
// not as a close event, so the question and the closing signal are repeated there and in accept().
void CorvaneConfigureMapping::closeEvent(QCloseEvent* event)
{
    if (OkToExit()) {
        emit ConfigureMappingClosing(0);
        event->accept();
    } else {
        event->ignore();
    }
}

void CorvaneConfigureMapping::accept()
{
    if (!OkToExit())
        return;
    emit ConfigureMappingClosing(0);
    QDialog::accept();
}

void CorvaneConfigureMapping::reject()
{
    if (!OkToExit())
        return;
    emit ConfigureMappingClosing(0);
    QDialog::reject();
}

// ---------------------------------------------------------------------------
// Map files

QString CorvaneConfigureMapping::BuildPinName(const ConfigureMapData& r)
{
    // The top byte of the GUID is the processor number. Port, front end and pin count from 0 in
    // the record but from A or 1 in the name: processor 1, port 0, front end 0, pin 4 gives
    // "1.A.1.005".
    return QStringLiteral("%1.%2.%3.%4")
        .arg(r.guid >> 24)
        .arg(QChar(ushort('A' + r.port)))
        .arg(int(r.frontEnd) + 1)
        .arg(Padded(uint(r.pin) + 1));
}

QString CorvaneConfigureMapping::BuildMapOutputLine(const ConfigureMapData& r)
{
    // Every line names its row's own processor: a second processor's rows
    // must not land on processor 1's pins when the file is read.
    const uint proc = r.guid >> 24;
    for (const InputKind& kind : kInputKinds) {
        if (!r.inputLabel.startsWith(QLatin1String(kind.prefix)))
            continue;
        // A label of a kind that is not numbered keeps this value, so "Parallel In" is written as
        // "DIO.PAR.001".
        uint n = 1;
        if (kind.numbered) {
            const QStringList words = r.inputLabel.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // A last word that is no number gives 0 and thus "000".
            n = words.isEmpty() ? 0 : words.last().toUInt();
        }
        // "Analog In 3" on processor 1 with name "LFP" and coordinates "0, 0" becomes
        // "1.AIO.BNC.003; LFP; 0, 0;". The name is added after the arg() calls, so a "%1" typed
        // into it is not taken for a placeholder.
        return QStringLiteral("%1.%2.%3.%4; ").arg(proc).arg(QLatin1String(kind.module), QLatin1String(kind.group),
                                                             Padded(n)) +
               r.mapName + QStringLiteral("; ") + r.viewCoords + QStringLiteral(";\n");
    }
    // Labels that match no input kind are front end channels, written by pin. They alone can carry
    // the map and head values.
    QString line = BuildPinName(r) + QStringLiteral("; ") + r.mapName + QStringLiteral("; ") + r.viewCoords;
    const auto group = [&line](std::initializer_list<const QString*> items) {
        QStringList texts;
        for (const QString* item : items)
            texts << *item;
        line += QStringLiteral("; ") + texts.join(QStringLiteral(", "));
    };
    // Groups are told apart by position, so limits are written only after a map position and head
    // values only after limits. With just a position the line ends like "; 10, 20, 30, 40;".
    if (!r.mapX.isEmpty()) {
        group({&r.mapX, &r.mapY, &r.mapWidth, &r.mapHeight});
        if (!r.greenLimit.isEmpty()) {
            group({&r.greenLimit, &r.yellowLimit, &r.redLimit, &r.blackLimit});
            if (!r.headX.isEmpty())
                group({&r.headX, &r.headY, &r.headWidth, &r.headHeight, &r.headOptions});
        }
    }
    return line + QStringLiteral(";\n");
}

// The parts of the time are not padded, so nine seconds past 2:07 reads 2:7:9. The leading '#'
// marks the line as a comment, as it does for unmapped rows.
QString CorvaneConfigureMapping::SavedLine(const QDateTime& when, const QLocale& locale)
{
    return QStringLiteral("# Saved %1\n").arg(locale.toString(when, QStringLiteral("MMMM d yyyy h:m:s ap")));
}

bool CorvaneConfigureMapping::WriteMapFile(QString path, bool commentUnmapped)
{
    // Written aside and renamed into place once whole: a failed save keeps
    // the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QString text = SavedLine(QDateTime::currentDateTime(), QLocale()) +
                   QStringLiteral("# Corvane Version %1\n").arg(CorvaneVersion());
    if (mValidHeader)
        text += mHeaderText;
    // Lines follow the order of the table. A row without a name is left out, or written behind a
    // '#' if commentUnmapped is set.
    for (quint32 guid : qAsConst(mGuidVec)) {
        if (IsUnreadable(guid))
            continue;
        const ConfigureMapData r = mMapData.value(guid);
        const QString line = BuildMapOutputLine(r);
        if (!r.mapName.isEmpty())
            text += line;
        else if (commentUnmapped)
            text += QLatin1Char('#') + line;
    }
    // Latin-1, as the sample maps are and as the channel-map reader reads.
    const QByteArray bytes = text.toLatin1();
    // The flush is checked on its own: commit() takes a failed flush on
    // close for success.
    return file.write(bytes) == bytes.size() && file.flush() && file.commit();
}

void CorvaneConfigureMapping::OnActionSave()
{
    ActionSave(true);
}

void CorvaneConfigureMapping::ActionSave(bool offerApply)
{
    // Must come before the file is written, so that a name still being typed is part of it.
    CommitOpenEditor();
    CorvanePrompt* prompt = CorvanePrompt::Current();
    QString path = prompt->SaveFileName(this, QStringLiteral("Save Map file"), mBaseDir, QStringLiteral("*.map"));
    // An empty path means that the dialog was cancelled; the edits stay marked as unsaved. When
    // ActionApply made the call, it still goes on to apply.
    if (path.isEmpty())
        return;
    // A name typed without a suffix gets the one the dialog lists, so that
    // the file shows in the map dialogs. The dialog asked about the name as
    // typed only: a map under the longer name is not replaced unasked.
    if (QFileInfo(path).suffix().isEmpty()) {
        // Trailing dots count as no suffix: "rig." is cut to "rig" and becomes "rig.map", not
        // "rig..map". A name with another suffix, such as "rig.txt", is kept.
        while (path.endsWith(QLatin1Char('.')))
            path.chop(1);
        path += QStringLiteral(".map");
        if (QFileInfo::exists(path) &&
            prompt->Question(this, QStringLiteral("Save Map file"),
                             QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(path)) !=
                QMessageBox::Yes)
            return;
    }
    const bool ok = WriteMapFile(path, false) && QFile::exists(path);
    prompt->Message(this, QMessageBox::NoIcon, QStringLiteral("Save Map file"),
                    QStringLiteral("File %1\n").arg(path) +
                        (ok ? QStringLiteral("was Successfully saved.") : QStringLiteral("Failed to save.")),
                    QMessageBox::Ok, QMessageBox::NoButton);
    if (offerApply && mModified && !mApplied &&
        prompt->Message(this, QMessageBox::NoIcon, QStringLiteral("Apply Saved Map Settings"),
                        QStringLiteral("Apply saved Map Settings?"), QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::NoButton) == QMessageBox::Yes)
        ActionApply(false);
    // Cleared last because the offer to apply above tests mModified. After a failed save it stays
    // set, so closing still asks.
    if (ok)
        mModified = false;
}
