/*
 * Keeps one selected source GUID in step with a combo box or a read-only label. Changes to the
 * set, the mode or the mask end in UpdateView, which creates or drops the combo, has FillCombo
 * build an empty list through Listed, and moves the current item to the selection. Choices travel
 * the other way: the combo's index signal reaches OnComboIdxChng, which stores the GUID and emits
 * ChannelChanged. Because filling also moves the current item, FillCombo works with that signal
 * disconnected.
 */
#include "ChannelCombo.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaSignalSet.h"
#include "ui_ChannelCombo.h"

#include <QComboBox>

#include <algorithm>

ChannelCombo::ChannelCombo(const VexaCache* cache, VexaSignalSet* set, bool editable, QWidget* parent)
    : QWidget(parent), mCache(cache), mSignalSet(set), mEditable(editable), mOwnsSet(set == nullptr)
{
    if (!cache)
        throw CorvaneException(QStringLiteral("VexaCache is NULL"), QString());
    if (!mSignalSet) {
        // The set sends its publish and label requests through the cache;
        // the picker itself only reads it.
        mSignalSet = new VexaSignalSet(const_cast<VexaCache*>(cache), VexaSignalSet::NoneSelected, {});
    }
    mSetChangesSeen = mSignalSet->ModCount();

    mUi = std::make_unique<Ui_ChannelCombo>();
    mUi->setupUi(this);
    UpdateView();
    connect(mSignalSet, &VexaSignalSet::Modified, this, &ChannelCombo::OnSignalsModified);
    connect(mSignalSet, &VexaSignalSet::SignalUnselected, this, &ChannelCombo::OnSignalUnselected);
    connect(mSignalSet, &VexaSignalSet::SignalSelected, this, &ChannelCombo::OnSignalSelected);
    // FillCombo has already connected a combo it filled; Qt::UniqueConnection keeps this second
    // call from doubling the slot calls.
    SetComboConnected(true);
    UpdateView();
}

ChannelCombo::~ChannelCombo()
{
    if (mOwnsSet)
        delete mSignalSet;
}

bool ChannelCombo::eventFilter(QObject*, QEvent*)
{
    return false;
}

QString ChannelCombo::LabelText() const
{
    return mUi->label->text();
}

void ChannelCombo::SelectChannel(quint32 sourceGUID)
{
    mSelectedSource = sourceGUID;
    UpdateView();
}

// Asks the signal set, not the list, so a source that Listed leaves out still counts.
bool ChannelCombo::HasChannel(quint32 sourceGUID) const
{
    return mSignalSet->SourcePropGUIDs().contains(sourceGUID);
}

void ChannelCombo::AddStreamTypeRequirement(quint8 type)
{
    if (mStreamTypeRequirements.contains(type))
        return;
    mStreamTypeRequirements.append(type);
    Update(false);
}

void ChannelCombo::RemoveStreamTypeRequirement(quint8 type)
{
    if (!mStreamTypeRequirements.removeAll(type))
        return;
    Update(false);
}

void ChannelCombo::ClearStreamTypeRequirements()
{
    mStreamTypeRequirements.clear();
    Update(false);
}

void ChannelCombo::SetStreamExclusionFlags(quint16 mask)
{
    if (mask == mStreamExclusionFlags)
        return;
    mStreamExclusionFlags = mask;
    if (mCombo) {
        SetComboConnected(false);
        mCombo->clear();
    }
    UpdateView();
}

void ChannelCombo::SetComboConnected(bool connected)
{
    if (!mCombo)
        return;
    if (connected)
        connect(mCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ChannelCombo::OnComboIdxChng,
                Qt::UniqueConnection);
    else
        disconnect(mCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ChannelCombo::OnComboIdxChng);
}

void ChannelCombo::SetEditable(bool editable)
{
    mEditable = editable;
    UpdateView();
}

void ChannelCombo::SetShowSrcLabel(bool show)
{
    mShowSrcLabel = show;
    UpdateView();
}

void ChannelCombo::Update(bool force)
{
    if (mOwnsSet)
        mSignalSet->Update(force);
    if (!force && mCache->ProcHasMappedChannels(1) == mChannelMapState && mSignalSet->ModCount() == mSetChangesSeen)
        return;
    UpdateView();
    mSetChangesSeen = mSignalSet->ModCount();
}

void ChannelCombo::OnSignalSelected(const VexaSignalMetadata*) {}

void ChannelCombo::OnSignalUnselected(quint32) {}

void ChannelCombo::OnSignalModified(quint32) {}

void ChannelCombo::OnSignalsModified()
{
    UpdateView();
}

void ChannelCombo::OnLabelClicked()
{
    if (!isEnabled())
        return;
    mEditable = true;
    UpdateView();
}

void ChannelCombo::OnComboIdxChng(int index)
{
    // Clearing a connected combo reports index -1; ignoring it keeps mSelectedSource, so the
    // rebuilt list can find the selection again.
    if (!mCombo || index < 0 || index >= mCombo->count())
        return;
    // Stored before the signal, so a handler that reads SelectedChannel gets the new source.
    mSelectedSource = mCombo->itemData(index, Qt::UserRole).toUInt();
    emit ChannelChanged(mSelectedSource);
    // A handler may have made the picker read-only, which drops the combo.
    if (mCombo)
        mCombo->setToolTip(mCombo->currentText());
}

void ChannelCombo::UpdateView()
{
    mUi->label->setVisible(!mEditable);
    // No source is not worth a lookup (which would log a missing processor 0).
    const QString label = mSelectedSource ? mSignalSet->SourceLabel(mSelectedSource) : QString();
    mUi->label->setText(!mShowSrcLabel || label.isEmpty() ? QStringLiteral("-") : label);

    if (!mEditable) {
        if (mCombo) {
            // A ChannelChanged handler may call SetEditable(false) while the combo is still
            // emitting, so the combo is cut off at once but destroyed only later, by the event
            // loop.
            mCombo->disconnect();
            mUi->verticalLayout->removeWidget(mCombo);
            mCombo->deleteLater();
            mCombo = nullptr;
        }
        return;
    }
    if (!mCombo) {
        mCombo = new QComboBox;
        mCombo->setAttribute(Qt::WA_MacShowFocusRect, false);
        mUi->verticalLayout->addWidget(mCombo, 0);
    }

    const bool mapped = mCache->ProcHasMappedChannels(1);
    if (mapped != mChannelMapState) {
        // Channel maps rename the sources: the list is built anew.
        mCombo->clear();
        mChannelMapState = mapped;
    }
    if (mCombo->count() == 0)
        FillCombo();

    const int current = mCombo->currentIndex();
    // When FillCombo has already made the selected source current, the update ends here without
    // ChannelChanged.
    if (current >= 0 && mCombo->itemData(current, Qt::UserRole).toUInt() == mSelectedSource)
        return;
    for (int i = 0; i < mCombo->count(); ++i) {
        const quint32 guid = mCombo->itemData(i, Qt::UserRole).toUInt();
        // With sources 5, 7 and 9 listed and selection 0, entry 0 matches: the index is 0 already,
        // so only the direct call below runs and 5 becomes the selection. A nonzero selection that
        // is not listed matches nothing and stays stored.
        if (guid != 0 && (guid == mSelectedSource || (i == 0 && mSelectedSource == 0))) {
            // Through the connection once when the index moves, and once here.
            mCombo->setCurrentIndex(i);
            OnComboIdxChng(i);
            // A handler may have dropped the combo by now, so the loop must not touch mCombo
            // again.
            return;
        }
    }
}

// A source for which the cache returns no header is left out. One shared bit excludes: flags
// 0x0006 with mask 0x0002 give 2, while mask 0 excludes nothing. One matching stream type is
// enough to list a source.
bool ChannelCombo::Listed(quint32 sourceGUID) const
{
    const auto* header = mCache->PropSHMEM(sourceGUID);
    if (!header || (header->flags & mStreamExclusionFlags))
        return false;
    if (mStreamTypeRequirements.isEmpty())
        return true;
    const QList<quint8> types = mSignalSet->StreamTypesFromSource(sourceGUID);
    for (quint8 type : types) {
        if (mStreamTypeRequirements.contains(type))
            return true;
    }
    return false;
}

void ChannelCombo::FillCombo()
{
    // Qt makes the first item added to an empty combo current. While connected, that would run
    // OnComboIdxChng and overwrite mSelectedSource before the loop reached the selected source.
    SetComboConnected(false);
    // In the instrument's channel order (processor, module, channel: elec2
    // before elec10), one entry per channel, also where labels repeat.
    QList<quint32> sources = mSignalSet->SourcePropGUIDs();
    std::sort(sources.begin(), sources.end());
    for (quint32 source : qAsConst(sources)) {
        if (!Listed(source))
            continue;
        mCombo->addItem(mSignalSet->SourceLabel(source), uint(source));
        if (source == mSelectedSource)
            mCombo->setCurrentIndex(mCombo->count() - 1);
    }
    SetComboConnected(true);
}
