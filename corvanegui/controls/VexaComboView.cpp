/*
 * Shows one combo box for one or more combo controls. A pick in the box goes to the controls'
 * SetCurrentIdx, and a signal from a control leads to UpdateUI, which sets the box from the
 * controls' indexes, or to the MixedText item when they differ. The box is disconnected while code
 * fills or moves it, so that redrawing is not taken for a pick. Controls are held through QPointer
 * and may vanish at any time, so the loops that call them skip null entries.
 */
#include "VexaComboView.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaComboControl.h"
#include "ui_VexaComboView.h"

#include <QComboBox>
#include <QLabel>

const char* const VexaComboView::MixedText = "-";

namespace {

const char kSetControls[] = "void VexaComboView::SetControls(QList<VexaComboControl *>)";
constexpr int kError = 1;

// The signal is overloaded in Qt 5, so the int version has to be named; connect and disconnect
// must use the same one.
const auto kIndexChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);

} // namespace

VexaComboView::VexaComboView(VexaComboControl* control, QString title, QWidget* parent)
    : QWidget(parent), mTitle(title), mpUi(std::make_unique<Ui_VexaComboView>())
{
    if (!control)
        throw CorvaneException(QStringLiteral("VexaComboControl arg was NULL!"),
                               QStringLiteral("VexaComboView::VexaComboView(VexaComboControl *, QString, QWidget *)"));
    Init({control});
}

VexaComboView::VexaComboView(QList<VexaComboControl*> controls, QString title, QWidget* parent)
    : QWidget(parent), mTitle(title), mpUi(std::make_unique<Ui_VexaComboView>())
{
    if (controls.isEmpty())
        throw CorvaneException(
            QStringLiteral("no VexaComboControls"),
            QStringLiteral("VexaComboView::VexaComboView(QList<VexaComboControl *>, QString, QWidget *)"));
    Init(controls);
}

VexaComboView::~VexaComboView() = default;

void VexaComboView::Init(QList<VexaComboControl*> controls)
{
    // Queued connections can carry only argument types known to the meta-object system.
    qRegisterMetaType<const void*>("const void*");
    mpUi->setupUi(this);
    SetupUI();
    // Comes last because it fills the combo box, which exists only after setupUi.
    SetControls(controls);
}

void VexaComboView::SetupUI()
{
    mpUi->label->setText(mTitle);
    mpUi->label->setVisible(!mTitle.isEmpty());
}

QLabel* VexaComboView::Label() const
{
    return mpUi->label;
}

QComboBox* VexaComboView::ComboBox() const
{
    return mpUi->comboBox;
}

QList<VexaComboControl*> VexaComboView::Controls() const
{
    // Keeps a null entry for a control that has been destroyed, so callers must check each
    // pointer.
    QList<VexaComboControl*> controls;
    for (const QPointer<VexaComboControl>& c : mControls)
        controls << c.data();
    return controls;
}

VexaComboControl* VexaComboView::First() const
{
    for (const QPointer<VexaComboControl>& c : mControls) {
        if (c)
            return c;
    }
    return nullptr;
}

void VexaComboView::SetControls(QList<VexaComboControl*> controls)
{
    // An empty list changes nothing: the earlier controls stay in use and connected.
    if (controls.isEmpty()) {
        VexaCache::RLog(kError, QStringLiteral("View cannot be initialized with out a valid VexaComboControl!"),
                        QLatin1String(kSetControls));
        UpdateUI();
        return;
    }
    // Both calls walk mControls, so they must run before it is cleared; otherwise the old controls
    // would stay wired to the box.
    SetConnectedToWidget(false);
    SetConnectedToControls(false);
    mControls.clear();
    for (VexaComboControl* c : controls)
        mControls << c;

    // Every control must offer the items of the first, in the same order.
    bool valid = true;
    QStringList items;
    for (VexaComboControl* c : controls) {
        if (!c) {
            valid = false;
            break;
        }
        const QStringList own = c->Items();
        if (items.isEmpty())
            items = own;
        else if (own != items) {
            valid = false;
            break;
        }
    }
    if (valid) {
        // Nothing is connected: the refill sends nothing.
        mpUi->comboBox->clear();
        // first() is not null here, because the loop clears valid on a null entry.
        mpUi->comboBox->addItems(controls.first()->Items());
        // A single control cannot disagree with itself and gets no "-". Two controls with three
        // items have them at 0 to 2 and "-" at 3.
        if (controls.size() > 1)
            mpUi->comboBox->addItem(QLatin1String(MixedText));
    } else {
        VexaCache::RLog(kError, QStringLiteral("Invalid list of VexaComboControls"), QLatin1String(kSetControls));
    }
    Connect();
    UpdateUI();
}

void VexaComboView::Connect()
{
    SetConnectedToControls(true);
    SetConnectedToWidget(true);
}

void VexaComboView::SetConnectedToWidget(bool on)
{
    QComboBox* combo = mpUi->comboBox;
    for (const QPointer<VexaComboControl>& c : qAsConst(mControls)) {
        if (!c)
            continue;
        // The unique connection keeps a repeated call from delivering one pick twice.
        if (on)
            connect(combo, kIndexChanged, c.data(), &VexaComboControl::SetCurrentIdx, Qt::UniqueConnection);
        else
            disconnect(combo, kIndexChanged, c.data(), &VexaComboControl::SetCurrentIdx);
    }
    // Connected after the controls: Qt runs direct slots in connection order, so IndexChanged runs
    // once they have been handed the new index.
    if (on)
        connect(combo, kIndexChanged, this, &VexaComboView::IndexChanged, Qt::UniqueConnection);
    else
        disconnect(combo, kIndexChanged, this, &VexaComboView::IndexChanged);
}

void VexaComboView::SetConnectedToControls(bool on)
{
    for (const QPointer<VexaComboControl>& c : qAsConst(mControls)) {
        if (!c)
            continue;
        if (on) {
            connect(c.data(), &VexaPropertyControl::PropertyChanged, this, &VexaComboView::HandlePropertyChange,
                    Qt::UniqueConnection);
            // Treated like a property change: the box is set from the controls again, which undoes
            // a pick they did not adopt.
            connect(c.data(), &VexaComboControl::InvalidIndex, this, &VexaComboView::HandlePropertyChange,
                    Qt::UniqueConnection);
        } else {
            disconnect(c.data(), &VexaPropertyControl::PropertyChanged, this, &VexaComboView::HandlePropertyChange);
            disconnect(c.data(), &VexaComboControl::InvalidIndex, this, &VexaComboView::HandlePropertyChange);
        }
    }
}

void VexaComboView::UpdateUI()
{
    const VexaComboControl* first = First();
    // With no control left, the box keeps its last state and listeners get a null value.
    if (!first) {
        emit ValueChanged(nullptr);
        return;
    }
    const int idx = first->CurrentIdx();
    bool agree = true;
    for (const QPointer<VexaComboControl>& c : qAsConst(mControls)) {
        if (c && c->CurrentIdx() != idx) {
            agree = false;
            break;
        }
    }
    // Moving the box while connected would write to the controls. With three items and controls at
    // 1 and 2, the box goes to 3, and that index would be sent to both.
    if (!agree || mpUi->comboBox->currentIndex() != idx) {
        SetConnectedToWidget(false);
        // "-" sits at the item count.
        mpUi->comboBox->setCurrentIndex(agree ? idx : first->ItemCount());
        SetConnectedToWidget(true);
    }
    // Emitted on every pass, even if the box did not move; when the controls differ, the value is
    // that of the first one still alive.
    emit ValueChanged(first->CurrentVal());
}

void VexaComboView::HandlePropertyChange()
{
    UpdateUI();
}

void VexaComboView::Update()
{
    // The box is not touched here; it follows when a control signals back.
    for (const QPointer<VexaComboControl>& c : qAsConst(mControls)) {
        if (c)
            c->Update(false);
    }
}

QString VexaComboView::CurrentText() const
{
    // Gives "-" while the controls disagree.
    return mpUi->comboBox->currentText();
}
