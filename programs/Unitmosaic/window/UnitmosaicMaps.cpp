// The Unit Mosaic window's maps: map files chosen, read (current and old
// format), converted and written, the global map of processor 1's channel
// labels, installing a layout on the panel, and the view labels a map sets
// and a clear restores. GUI thread only.
#include "Unitmosaic.h"

#include "CorvaneFunctions.h"
#include "CorvaneGLWidgetGridLayout.h"
#include "CorvanePrompt.h"
#include "EventSignalView.h"
#include "MultiViewWidget.h"
#include "UnitmosaicMapText.h"
#include "VexaClient.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextStream>

#include <algorithm>

namespace {

const QString kGlobalMapWhere = QStringLiteral("CorvaneGLWidgetGridLayout *Unitmosaic::ParseGlobalMap(QStringList &)");
constexpr quint8 kSpikeStreamType = 2;
constexpr int kWarningLevel = 2;

QString NoSpikeSignals(const QString& label)
{
    return QStringLiteral("Channel[%1] has no spike signals").arg(label);
}

} // namespace

// ---------------------------------------------------------------------------
// Choosing, loading and clearing

void Unitmosaic::OnSelectMapFile()
{
    QString start = mLatestMapDir.isEmpty() ? QDir::homePath() : mLatestMapDir;
    if (!mLatestMapPath.isEmpty())
        start = mLatestMapPath;
    const QString path = CorvanePrompt::Current()->OpenFileName(this, MapFileDialogTitle, start, MapFileFilter);
    if (!path.isEmpty()) {
        mLatestMapDir = QDir(path).absolutePath();
        // One box per failure: the load's own list of faults, or this one.
        bool reported = false;
        QString unshown;
        if (LoadMapFile(path, &reported, &unshown).isEmpty() && !reported)
            ShowMapFileError(QStringLiteral("Error loading map file [%1]").arg(path), unshown);
    }
    FocusPanel();
}

QString Unitmosaic::LoadMapFile(QString path)
{
    bool reported = false;
    QString unshown;
    return LoadMapFile(path, &reported, &unshown);
}

QString Unitmosaic::LoadMapFile(const QString& path, bool* reported, QString* unshown)
{
    *reported = false;
    if (!QFile::exists(path))
        return QString();
    QStringList messages;
    QList<quint32> pins;
    QList<QString> labels;
    CorvaneGLWidgetGridLayout* layout = ParseMapFileOld(path, messages, pins, labels);
    // The old reader's complaints are those of any current-format file.
    messages.clear();
    const bool old = layout != nullptr;
    if (old && !mConstructed) {
        delete layout;
        return QString();
    }
    if (!old)
        layout = ParseMapFileNew(path, messages, pins, labels);

    // Every cell counts, not only rows numbered without gaps from 0.
    const bool accepted = layout && !layout->CellPositions().isEmpty();
    if (layout && !accepted) {
        delete layout;
        layout = nullptr;
    }
    if (!messages.isEmpty() && mConstructed) {
        const QString outcome = accepted ? QStringLiteral("Successfully loaded<br>However errors were encountered")
                                         : QStringLiteral("NOT loaded<br>Encountered format errors");
        ShowMapFileError(QStringLiteral("The electrode map was %1<br><br>File: [%2]").arg(outcome, path),
                         messages.join(QLatin1Char('\n')));
        *reported = !accepted;
    }
    if (!accepted)
        return QString();

    bool convert = false;
    if (old) {
        QMessageBox box(QMessageBox::NoIcon, OldFormatTitle,
                        QStringLiteral("The format of the map file you selected is no longer valid.<br>"
                                       "Convert to new format?"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        box.setWindowIcon(QIcon(MapIconPath));
        box.setDefaultButton(QMessageBox::Ok);
        convert = CorvanePrompt::Current()->Exec(&box) == QMessageBox::Ok;
    }

    LoadLayout(layout);
    // The labels to keep for a clear are those from before any file: the
    // file shown gives back the ones it replaced first, and they stay kept
    // where this file does not replace them again.
    QMap<quint32, QString> earlier;
    if (!mLatestMapPath.isEmpty() && mLatestMapPath != GlobalMapLabel) {
        RestoreViewLabels();
        earlier = mSavedViewLabels;
    }
    LoadMapLabels(pins, labels, messages);
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
        if (!mSavedViewLabels.contains(it.key()))
            mSavedViewLabels.insert(it.key(), it.value());

    QString result = path;
    if (convert) {
        const QFileInfo info(path);
        const QString converted =
            QStringLiteral("%1%2%3_v2.map").arg(info.absolutePath(), QDir::separator(), info.baseName());
        if (WriteMapFile(converted, true)) {
            result = converted;
        } else {
            const QString failed = QStringLiteral("Could not write new map format file [%1]").arg(converted);
            messages.append(failed);
            *unshown = failed;
            result.clear();
        }
    }

    if (QFile::exists(result))
        mLatestMapDir = QDir(result).absolutePath();
    mLatestMapPath = result;
    mRecentMapFiles.append(result);
    UpdateWindowTitle();
    UpdateToolBar();
    mGlobalMapLoaded = false;
    return result;
}

void Unitmosaic::RestoreViewLabels()
{
    for (VexaSignalMetadata* md : mSignalSet->SpikeSignals()) {
        const auto saved = mSavedViewLabels.constFind(md->mGUID);
        if (saved != mSavedViewLabels.constEnd())
            md->mViewLabel = saved.value();
        else if (!mUseGlobalMap)
            md->mViewLabel = md->mSourceLabel;
    }
}

void Unitmosaic::OnClearMapFile()
{
    RestoreViewLabels();
    SetSignals(mSignalSet->SpikeSignals(), false);
    mLatestMapPath.clear();
    UpdateWindowTitle();
    UpdateToolBar();
    FocusPanel();
    mGlobalMapLoaded = false;
}

void Unitmosaic::ShowMapFileError(const QString& text, const QString& detailed)
{
    QMessageBox box(QMessageBox::NoIcon, MapFileErrorTitle, text, QMessageBox::Ok);
    box.setTextFormat(Qt::RichText);
    box.setWindowIcon(QIcon(MapIconPath));
    if (!detailed.isEmpty())
        box.setDetailedText(detailed);
    CorvanePrompt::Current()->Exec(&box);
}

// ---------------------------------------------------------------------------
// Reading map files

template <class Reader>
CorvaneGLWidgetGridLayout* Unitmosaic::ReadMapFile(const QString& path, QStringList& messages, QList<quint32>& pins,
                                                   QList<QString>& labels, Reader readLine)
{
    if (!QFile::exists(path))
        messages.append(QStringLiteral("Map file [%1] not found").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        messages.append(QStringLiteral("Could not open map file [%1]").arg(path));
    if (!messages.isEmpty())
        return nullptr;

    // 8-bit text both ways, as the writer writes it.
    QTextStream in(&file);
    in.setCodec("ISO-8859-1");
    QList<QPoint> positions;
    UnitmosaicMapText::Entry entry;
    QString message;
    for (int number = 1; !in.atEnd(); ++number) {
        switch (readLine(number, in.readLine(), &entry, &message)) {
        case UnitmosaicMapText::Accepted:
            pins.append(entry.pin);
            labels.append(entry.label);
            positions.append(entry.cell);
            break;
        case UnitmosaicMapText::Faulty:
            messages.append(message);
            break;
        case UnitmosaicMapText::Skipped:
            break;
        }
    }
    file.close();
    // The entries of this file only: an earlier reader's pins stay in front.
    QList<quint32> ownPins = pins.mid(pins.size() - positions.size());
    return GenerateLayout(ownPins, positions, messages);
}

CorvaneGLWidgetGridLayout* Unitmosaic::ParseMapFileNew(QString path, QStringList& messages, QList<quint32>& pins,
                                                       QList<QString>& labels)
{
    return ReadMapFile(path, messages, pins, labels, UnitmosaicMapText::ReadCurrentLine);
}

CorvaneGLWidgetGridLayout* Unitmosaic::ParseMapFileOld(QString path, QStringList& messages, QList<quint32>& pins,
                                                       QList<QString>& labels)
{
    // A pin written without its instrument is on the lowest one known.
    const QList<quint8> procs = Client()->ProcIDs();
    const int instrument = procs.isEmpty() ? -1 : int(procs.first());
    return ReadMapFile(path, messages, pins, labels,
                       [instrument](int number, const QString& line, UnitmosaicMapText::Entry* entry,
                                    QString* message) {
                           return UnitmosaicMapText::ReadOldLine(number, line, instrument, entry, message);
                       });
}

VexaSignalMetadata* Unitmosaic::SpikeSignalOfPin(quint32 pin) const
{
    for (VexaSignalMetadata* md : mSignalSet->SignalsFromPin(pin, kSpikeStreamType))
        if (md->mStreamLabel.contains(QLatin1String("Spike")) && md->mGUID != 0)
            return md;
    return nullptr;
}

CorvaneGLWidgetGridLayout* Unitmosaic::GenerateLayout(QList<quint32>& pins, QList<QPoint>& positions,
                                                      QStringList& messages)
{
    if (pins.isEmpty() || pins.size() != positions.size())
        return nullptr;
    auto* layout = new CorvaneGLWidgetGridLayout;
    for (int i = 0; i < pins.size(); ++i) {
        const VexaSignalMetadata* md = SpikeSignalOfPin(pins.at(i));
        if (!md) {
            messages.append(NoSpikeSignals(Client()->ChannelPhysLabel(pins.at(i))));
            continue;
        }
        layout->AddCell(positions.at(i).y(), positions.at(i).x(), md->mGUID, nullptr, true);
    }
    if (layout->CellPositions().isEmpty()) {
        delete layout;
        return nullptr;
    }
    return layout;
}

// ---------------------------------------------------------------------------
// The global map

CorvaneGLWidgetGridLayout* Unitmosaic::ParseGlobalMap(QStringList& messages)
{
    if (!Client()->ProcHasMappedChannels(1))
        return nullptr;
    const QHash<quint32, QString> map = Client()->ProcChannelMap(1);
    QList<quint32> pins = map.keys();
    std::sort(pins.begin(), pins.end());
    const auto warn = [&messages](const QString& text) {
        VexaLogger::Log(int(gAppID), kWarningLevel, text, kGlobalMapWhere, false);
        messages.append(text);
    };
    CorvaneGLWidgetGridLayout* layout = nullptr;
    for (quint32 pin : pins) {
        const QString label = map.value(pin);
        const VexaSignalMetadata* md = SpikeSignalOfPin(pin);
        if (!md) {
            warn(NoSpikeSignals(label));
            continue;
        }
        QPoint cell;
        const UnitmosaicMapText::LabelPosition found = UnitmosaicMapText::GridPositionOfLabel(label, &cell);
        if (found == UnitmosaicMapText::NoPosition)
            continue;
        if (found == UnitmosaicMapText::InvalidPosition) {
            warn(QStringLiteral("Channel[%1] has empty or invalid grid coordinates").arg(label));
            continue;
        }
        if (!layout)
            layout = new CorvaneGLWidgetGridLayout;
        // Addresses ascend: the lower one keeps a contested cell.
        layout->AddCell(cell.y(), cell.x(), md->mGUID, nullptr, false);
    }
    return layout;
}

void Unitmosaic::LoadGlobalMapLayout()
{
    // The layout comes from the cache's channel map as it is now; the views'
    // labels come from the signal set, which takes the same map in first
    // (at its own refresh it may not have yet).
    mSignalSet->Update(false);
    QStringList messages;
    CorvaneGLWidgetGridLayout* layout = ParseGlobalMap(messages);
    if (!layout) {
        mGlobalMapLoaded = false;
        return;
    }
    // Every label is kept, empty ones too: a clear after the instrument's
    // labels went away gives back the titles from before, not the labels
    // that are gone.
    mSavedViewLabels.clear();
    for (VexaSignalMetadata* md : mSignalSet->SpikeSignals()) {
        mSavedViewLabels.insert(md->mGUID, md->mViewLabel);
        md->mViewLabel = md->mChannelLabel;
    }
    LoadLayout(layout);
    mLatestMapPath = GlobalMapLabel;
    UpdateWindowTitle();
    UpdateToolBar();
    mGlobalMapLoaded = true;
}

// ---------------------------------------------------------------------------
// Installing a layout and its labels

void Unitmosaic::LoadLayout(CorvaneGLWidgetGridLayout* layout)
{
    if (!layout)
        return;
    MultiViewGlPanel& panel = mMultiView->panel;
    panel.ClearViews();
    panel.LoadLayout(layout);
    for (SignalView* view : panel.ViewList())
        StyleView(view);
    FormatSignalViews();
    for (EventSignalView* view : panel.SpikeViews())
        view->SetDisplayStyle(mDisplayMode);
}

void Unitmosaic::LoadMapLabels(QList<quint32>& pins, QList<QString>& labels, QStringList& messages)
{
    if (pins.isEmpty() || pins.size() != labels.size())
        return;
    QMap<quint32, QString> saved;
    for (int i = 0; i < pins.size(); ++i) {
        bool named = false;
        for (VexaSignalMetadata* md : mSignalSet->SignalsFromPin(pins.at(i), kSpikeStreamType)) {
            if (!md->mStreamLabel.contains(QLatin1String("Spike")))
                continue;
            // A pin named twice keeps the label from before the map.
            if (!md->mViewLabel.isEmpty() && !saved.contains(md->mGUID))
                saved.insert(md->mGUID, md->mViewLabel);
            md->mViewLabel = labels.at(i);
            if (md->mGUID != 0) {
                named = true;
                break;
            }
        }
        if (!named)
            messages.append(NoSpikeSignals(labels.at(i)));
    }
    mSavedViewLabels = saved;
}

// ---------------------------------------------------------------------------
// Writing

bool Unitmosaic::WriteMapFile(QString path, bool overwrite)
{
    QStringList messages;
    return WriteMapFile(path, messages, overwrite);
}

bool Unitmosaic::WriteMapFile(QString path, QStringList& messages, bool overwrite)
{
    if (QFile::exists(path) && !overwrite)
        return false;
    if (!messages.isEmpty())
        return false;
    const CorvaneGLWidgetGridLayout* layout = mMultiView->panel.GridLayout();
    if (!layout) {
        messages.append(QStringLiteral("No signal views found"));
        return false;
    }
    // Every cell of the grid, so that rows after a gap are written too.
    QByteArray bytes = UnitmosaicMapText::Header();
    int entries = 0;
    for (const QPoint& cell : layout->CellPositions()) {
        const SignalView* view = layout->View(cell.y(), cell.x());
        if (!view || !view->Metadata())
            continue;
        const VexaSignalMetadata* md = view->Metadata();
        bytes += UnitmosaicMapText::EntryLine(Client()->SignalHwAddress(md->mGUID), md->mSignalLabel, cell);
        ++entries;
    }
    if (entries == 0)
        return false;
    // Written beside the file and renamed into place once whole.
    QString error;
    if (!SaveWholeFile(path, bytes, &error)) {
        messages.append(QStringLiteral("Could not write map file [%1]").arg(path));
        return false;
    }
    return true;
}
