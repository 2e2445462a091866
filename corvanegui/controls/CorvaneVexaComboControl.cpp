/*
 * Shows a property with numbered choices as a combo box. SetupUI reads the item labels once, from
 * a run of properties that starts at the id named in the combo property. After that
 * HandlePropertyChanged moves the selection to the item in the packet copy, with the signal
 * unlinked, and OnCurrIdxChanged writes a new choice into the same copy and sends it. While the
 * property is inactive an empty placeholder stands at position 0 and shifts the items by one.
 */
#include "CorvaneVexaComboControl.h"

#include "CorvaneComboPopup.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "ui_CorvaneVexaComboControl.h"

#include <QApplication>

#include <cstddef>

namespace {
// Packet bytes of the combo box's fields up to the item count, and of an
// item's label.
constexpr int kComboFieldsEnd = kVexaPropertyOffset + int(offsetof(VexaComboBox, label));
constexpr int kItemLabelAt = kVexaPropertyOffset + int(offsetof(VexaComboBoxItem, label));
} // namespace

CorvaneVexaComboControl::CorvaneVexaComboControl(VexaCache* cache, quint32 propGUID, QString label,
                                                 QWidget* parent, QMap<QString, QVariant> settings)
    : CorvaneVexaPropertyControl(cache, propGUID, parent, settings), mUi(new Ui_CorvaneVexaComboControl)
{
    mUi->setupUi(this);
    SetLabel(label);
    SetupUI();
    Link(true);
    HandlePropertyChanged();
}

CorvaneVexaComboControl::~CorvaneVexaComboControl()
{
    DisconnectChildren();
}

// Stands in for a label that could not be read, so that later items keep their positions.
QString CorvaneVexaComboControl::UnreadableItemText(int item)
{
    return tr("<item %1 unreadable>").arg(item);
}

quint16 CorvaneVexaComboControl::CurrentItem() const
{
    return reinterpret_cast<const VexaComboBox*>(Property())->currentItem;
}

quint16 CorvaneVexaComboControl::FirstItemPropId() const
{
    return reinterpret_cast<const VexaComboBox*>(Property())->firstItemPropId;
}

quint16 CorvaneVexaComboControl::ItemCount() const
{
    return reinterpret_cast<const VexaComboBox*>(Property())->itemCount;
}

void CorvaneVexaComboControl::SetupUI()
{
    // The list comes from the copy the base has just taken, so it matches
    // the change count the control starts from.
    if (PacketBytes() < kComboFieldsEnd) {
        // The box stays empty in this case, but the constructor still goes on to link it and to
        // call HandlePropertyChanged.
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, tr("invalid property for VexaComboBox"),
                        QStringLiteral("void CorvaneVexaComboControl::SetupUI()"), false);
        return;
    }
    mUi->comboBox->clear();
    const quint8 p = quint8(mPropGUID >> 24);
    const quint8 m = quint8(mPropGUID >> 16);
    const quint16 first = FirstItemPropId();
    const int count = ItemCount();
    for (int i = 0; i < count; ++i) {
        // Items have consecutive ids under the same two upper bytes, and the id wraps at 16 bits
        // instead of running into them. With mPropGUID 0x01020010 and first 0x0020, item 3 is
        // 0x01020023; with first 0xFFFF, item 1 has id 0.
        const quint16 id = quint16((first + i) & 0xFFFF);
        const quint32 guid = quint32(p) << 24 | quint32(m) << 16 | id;
        alignas(4) quint8 pkt[PacketBufferBytes];
        QString text = UnreadableItemText(i);
        if (CopyPropPkt(guid, pkt, true)) {
            // The first packet byte is its length in words. The room is what the packet holds
            // behind the label's start, at most kVexaLabelLen. A packet that ends before the label
            // gives a negative room and keeps the substitute text; the bounded strnlen copes with
            // a label that has no closing zero.
            const int room = qMin(kVexaLabelLen, int(pkt[0]) * kVexaWordBytes - kItemLabelAt);
            if (room >= 0) {
                const char* label = reinterpret_cast<const char*>(pkt) + kItemLabelAt;
                text = QString::fromLatin1(label, int(Vexa::strnlen(label, unsigned(room))));
            }
        }
        mUi->comboBox->addItem(text);
    }
    // An item number beyond the list selects nothing.
    mUi->comboBox->setCurrentIndex(CurrentItem() < mUi->comboBox->count() ? CurrentItem() : -1);
    QFont font = QApplication::font();
    font.setPointSize(9);
    mUi->comboBox->setFont(font);
    mUi->comboBox->setAttribute(Qt::WA_MacShowFocusRect, false);
    CorvaneComboPopup::FitToItems(mUi->comboBox);
}

void CorvaneVexaComboControl::Link(bool on)
{
    if (on)
        connect(mUi->comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &CorvaneVexaComboControl::OnCurrIdxChanged, Qt::UniqueConnection);
    else
        disconnect(mUi->comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                   &CorvaneVexaComboControl::OnCurrIdxChanged);
}

void CorvaneVexaComboControl::SetLabel(QString text)
{
    mUi->label->setText(text);
    mUi->label->setVisible(!text.isEmpty());
}

void CorvaneVexaComboControl::SetCurrentItem(int index)
{
    // The change signal is linked at this point, so a selection made by code is sent to the
    // instrument just like one made by the user.
    if (index >= 0 && index < mUi->comboBox->count())
        mUi->comboBox->setCurrentIndex(index);
}

void CorvaneVexaComboControl::SetCurrentItem(QString text)
{
    const int index = mUi->comboBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        mUi->comboBox->setCurrentIndex(index);
}

QString CorvaneVexaComboControl::ItemText(int index) const
{
    if (index < 0 || index >= mUi->comboBox->count())
        return QString();
    return mUi->comboBox->itemText(index);
}

QString CorvaneVexaComboControl::CurrentItemText() const
{
    return mUi->comboBox->currentText();
}

QStringList CorvaneVexaComboControl::Items() const
{
    QStringList items;
    for (int i = 0; i < mUi->comboBox->count(); ++i)
        items << mUi->comboBox->itemText(i);
    return items;
}

QComboBox* CorvaneVexaComboControl::ComboBox() const
{
    return mUi->comboBox;
}

void CorvaneVexaComboControl::HandlePropertyChanged()
{
    // The control's own changes to the entries and the selection send nothing.
    Link(false);
    if (IsInactive()) {
        // The flag keeps repeated inactive answers from adding a second empty entry.
        if (!mPlaceholder) {
            mUi->comboBox->insertItem(0, QString());
            mPlaceholder = true;
        }
        mUi->comboBox->setCurrentIndex(0);
        setEnabled(false);
        Link(true);
        return;
    }
    setEnabled(true);
    // The placeholder has to go before the positions are compared below, as only then do they
    // equal item numbers.
    if (mPlaceholder) {
        mUi->comboBox->removeItem(0);
        mPlaceholder = false;
    }
    const int current = CurrentItem();
    if (mUi->comboBox->currentIndex() != current)
        mUi->comboBox->setCurrentIndex(current < mUi->comboBox->count() ? current : -1);
    Link(true);
    // Sent for each answer while active, even if the item is unchanged or lies beyond the list.
    emit CurrentIndexChanged(current);
}

void CorvaneVexaComboControl::OnCurrIdxChanged(int newIndex)
{
    // Positions are item numbers, one further down behind the placeholder.
    const int item = newIndex - (mPlaceholder ? 1 : 0);
    // Covers both a cleared selection (-1) and the placeholder itself: position 0 gives item -1,
    // while position 3 behind the placeholder gives item 2.
    if (item < 0)
        return;
    auto* combo = reinterpret_cast<VexaComboBox*>(mPkt + kVexaPropertyOffset);
    // Choosing the item that the packet copy already holds sends nothing.
    if (combo->currentItem == quint16(item))
        return;
    combo->currentItem = quint16(item);
    SendRequest();
}
