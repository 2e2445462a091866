/*
 * Builds a table with one row per matching input connection of a processor and passes the rows'
 * routing requests on through its own signal. The constructor fills the grid from the cache, and
 * Update polls the existing rows without adding or removing any. Rows use the signal set for as
 * long as they live, so the destructor and the constructor's failure path both delete the rows
 * before a set that the table owns.
 */
#include "VexaSignalRoutingWidget.h"

#include "ChannelCombo.h"
#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalRoutingItem.h"
#include "VexaSignalSet.h"
#include "ui_VexaSignalRoutingWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <cstddef>

namespace {

enum Column
{
    ColEnable,
    ColOutput,
    ColTracking,
    ColSource,
    ColSignal
};

// The label of an input connection's property part, cut at its end.
QString ConnectionLabel(const QByteArray& desc)
{
    // Offset within the property part alone, without the packet header that kVexaPropertyOffset
    // skips elsewhere. If 10 bytes follow it, at most 10 characters are read; if none do, the
    // label is empty. The length limit also covers a label without a terminating zero.
    const int at = int(offsetof(VexaInputConnectionDesc, label));
    const int room = qMin(desc.size() - at, kVexaLabelLen);
    if (room <= 0)
        return QString();
    const char* text = desc.constData() + at;
    return QString::fromLatin1(text, int(Vexa::strnlen(text, unsigned(room))));
}

} // namespace

VexaSignalRoutingWidget::VexaSignalRoutingWidget(const VexaCache* cache, VexaSignalSet* set, quint8 procID,
                                                 quint8 modType, QStringList labelSubStrings, QWidget* parent)
    : QWidget(parent), mCache(cache), mSignalSet(set), mOwnsSet(set == nullptr), mProcID(procID),
      mModType(modType), mLabelSubStrings(labelSubStrings)
{
    // Checked before anything is allocated, so this throw has nothing to release.
    if (!cache)
        throw CorvaneException(QStringLiteral("ERROR: %1 - VexaCache was NULL!")
                                   .arg(QLatin1String("VexaSignalRoutingWidget::VexaSignalRoutingWidget(const "
                                                      "VexaCache *, VexaSignalSet *, quint8, quint8, QStringList, "
                                                      "QWidget *)")),
                               QString());
    if (mOwnsSet) {
        // The set sends requests through the cache; the table only reads.
        mSignalSet = new VexaSignalSet(const_cast<VexaCache*>(cache), VexaSignalSet::NoneSelected, {});
    }
    mUi = std::make_unique<Ui_VexaSignalRoutingWidget>();
    mUi->setupUi(this);
    // Every label contains the empty text.
    if (labelSubStrings.isEmpty())
        labelSubStrings << QString();
    // A throwing constructor does not run its own destructor, so the rows and an owned set are
    // released by hand. A single refused row thereby fails the whole table.
    try {
        InitRoutingItems(modType, labelSubStrings);
    } catch (...) {
        Clear();
        if (mOwnsSet)
            delete mSignalSet;
        throw;
    }
}

VexaSignalRoutingWidget::~VexaSignalRoutingWidget()
{
    // Rows (and their pickers) before the set they read.
    Clear();
    if (mOwnsSet)
        delete mSignalSet;
}

void VexaSignalRoutingWidget::InitRoutingItems(quint8 modType, QStringList labelSubStrings)
{
    setUpdatesEnabled(false);
    int r = 0;
    try {
        // Rows follow the order of the texts, then the GUID. An input returned for two of the
        // texts gets a row under each.
        for (const QString& text : qAsConst(labelSubStrings)) {
            // A map: ascending GUID order.
            const QMap<quint32, QByteArray> inputs = mCache->InputsByModTypeAndLabelSubStr(mProcID, modType, text);
            for (auto it = inputs.cbegin(); it != inputs.cend(); ++it) {
                auto* row = new VexaSignalRoutingItem(mCache, mSignalSet, ConnectionLabel(it.value()), it.key());
                // The row has no QObject parent; from here on mItems is what Clear deletes it
                // through.
                mItems.append(row);
                // Counted up before use, so the first row lands in grid row 1 and row 0 stays
                // free.
                ++r;
                QGridLayout* grid = mUi->gridLayout;
                // Adding a control to the grid gives it a parent widget. The row still deletes it,
                // and its guarded pointers turn null if the parent went first.
                grid->addWidget(row->EnableBox(), r, ColEnable, Qt::AlignCenter);
                grid->addWidget(row->OutputLabel(), r, ColOutput, Qt::AlignCenter);
                grid->addWidget(row->TrackingBox(), r, ColTracking, Qt::AlignCenter);
                grid->addWidget(row->SourcePicker(), r, ColSource, Qt::AlignCenter);
                grid->addWidget(row->SignalCombo(), r, ColSignal, Qt::AlignTop | Qt::AlignVCenter);
                row->SourcePicker()->setFixedSize(110, 18);
                row->SignalCombo()->setFixedSize(95, 18);
                row->SignalCombo()->setFocusPolicy(Qt::StrongFocus);
                connect(row, &VexaSignalRoutingItem::RoutingChangeRequest, this,
                        &VexaSignalRoutingWidget::RoutingChangeRequest);
            }
        }
    } catch (...) {
        // Painting is switched back on before the exception leaves, since the constructor is not
        // the place that knows it was off.
        setUpdatesEnabled(true);
        throw;
    }
    setUpdatesEnabled(true);
}

// Deleting a row also takes its five controls out of the grid. Emptying the list afterwards makes
// a second call harmless.
void VexaSignalRoutingWidget::Clear()
{
    qDeleteAll(mItems);
    mItems.clear();
}

void VexaSignalRoutingWidget::Update()
{
    // An owned set is refreshed before the rows that read it; a set passed in is left to its
    // owner.
    if (mOwnsSet)
        mSignalSet->Update(false);
    for (VexaSignalRoutingItem* row : qAsConst(mItems))
        row->Update();
}

void VexaSignalRoutingWidget::SetHeaderStyle(QString styleSheet)
{
    for (QWidget* header :
         {mUi->widget_Enable, mUi->widget_Output, mUi->widget_Track, mUi->widget_Source, mUi->widget_Signal})
        header->setStyleSheet(styleSheet);
}

void VexaSignalRoutingWidget::SetItemStyle(QString styleSheet)
{
    mUi->scrollArea->setStyleSheet(styleSheet);
}

QList<quint32> VexaSignalRoutingWidget::TrackingConnections() const
{
    QList<quint32> guids;
    for (const VexaSignalRoutingItem* row : mItems) {
        if (row->TrackingBox()->isChecked())
            guids << row->OutputGUID();
    }
    return guids;
}

// Rows not named are unchecked, and the result counts the rows named: three GUIDs of which one has
// no row give 2. A change runs the row's tracking slot at once. On a row that is switched off the
// check lasts only until its next poll, which clears it.
int VexaSignalRoutingWidget::SetTrackingConnections(QList<quint32> guids)
{
    int checked = 0;
    for (VexaSignalRoutingItem* row : qAsConst(mItems)) {
        const bool track = guids.contains(row->OutputGUID());
        row->TrackingBox()->setChecked(track);
        checked += track;
    }
    return checked;
}
