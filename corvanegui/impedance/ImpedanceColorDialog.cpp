/*
 * Lets the user edit the zone limits and switches of the record it is given, live: an accepted
 * change goes straight into the current set and ColorUpdatedSignal announces it. Field edits pass
 * through ZoneEdited and slider moves through setSliderValue; both lead to UpdateAll, which
 * repairs yellow, redraws the controls and emits. Values the code itself writes to the slider and
 * boxes are kept from coming back as edits. OK copies the current set to the saved one and Cancel
 * copies it back, and both end with DialogExited.
 */
#include "ImpedanceColorDialog.h"

#include "CorvanePrompt.h"
#include "ui_ImpedanceColorDialog.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <limits>

namespace {

// Once laid out, the slider has its real width for the gradient.
constexpr int kSettleMsec = 100;

// Limits read from settings are taken as they are, so arithmetic on them
// is done wide and brought back into range.
qint32 Clamp32(qint64 v)
{
    // 2147483647 + 1 computed in 64 bits comes back as 2147483647 instead of overflowing.
    return qint32(qBound<qint64>(std::numeric_limits<qint32>::min(), v, std::numeric_limits<qint32>::max()));
}

struct ZoneText
{
    const char* notNumeric;
    const char* title;
};

// ZoneEdited indexes this table with the Zone value, so the rows must keep the enumerators' order.
const ZoneText kZoneTexts[] = {
    {"Green Zone entry (%1) is not a numeric value", "Invalid Green Zone Input"},
    {"Yellow Zone entry (%1) is not a numeric value", "Invalid Yellow Zone Input"},
    {"Red Zone entry (%1) is not a numeric value", "Invalid Red Zone Input"},
    {"Black Zone entry (%1) is not a numeric value", "Invalid Black Zone Input"},
};

} // namespace

ImpedanceColorDialog::ImpedanceColorDialog(QWidget* parent, ImpedanceColor::MapColorData& data)
    : QDialog(parent), mUi(new Ui_ImpedanceColorDialog), mData(data)
{
    mUi->setupUi(this);
    setWindowTitle(QStringLiteral("Impedance Colorization"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setFixedSize(size());
    SetupiUI();

    mSettleTimer = new QTimer(this);
    mSettleTimer->setSingleShot(true);
    connect(mSettleTimer, &QTimer::timeout, this, &ImpedanceColorDialog::UpdateAll);
    mSettleTimer->start(kSettleMsec);
}

ImpedanceColorDialog::~ImpedanceColorDialog()
{
    // QDialog's destructor hides a shown dialog, which takes the focus out
    // of a field: an edit it would then finish belongs to no dialog.
    for (QObject* control : {static_cast<QObject*>(mUi->lineEdit_green), static_cast<QObject*>(mUi->lineEdit_yellow),
                             static_cast<QObject*>(mUi->lineEdit_red), static_cast<QObject*>(mUi->lineEdit_black),
                             static_cast<QObject*>(mUi->horizontalSlider),
                             static_cast<QObject*>(mUi->checkBox_overrideColor),
                             static_cast<QObject*>(mUi->checkBox_enableColorization)})
        control->disconnect(this);
    // Frees the form record alone; the controls are children of the dialog and go with it. The
    // loop above reads mUi, so this must come last.
    delete mUi;
}

void ImpedanceColorDialog::SetupiUI()
{
    mUi->lineEdit_green->setStyleSheet(QStringLiteral("border: 2px solid #00FF00"));
    mUi->lineEdit_yellow->setStyleSheet(QStringLiteral("border: 2px solid #FFFF00"));
    mUi->lineEdit_red->setStyleSheet(QStringLiteral("border: 2px solid #FF0000"));
    mUi->lineEdit_black->setStyleSheet(QStringLiteral("border: 2px solid #000000"));

    const ImpedanceColor::ZoneSettings& cur = mData.current;
    mUi->lineEdit_green->setText(QString::number(cur.greenZone));
    mUi->lineEdit_red->setText(QString::number(cur.redZone));
    mUi->lineEdit_yellow->setText(QString::number(cur.yellowZone));

    // Enter in a field finishes the edit on Apply, which does nothing more.
    QPushButton* apply = mUi->buttonBox->button(QDialogButtonBox::Apply);
    apply->setDefault(true);
    apply->setAutoDefault(true);
    for (const QDialogButtonBox::StandardButton b : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
        mUi->buttonBox->button(b)->setDefault(false);
        mUi->buttonBox->button(b)->setAutoDefault(false);
    }

    // Not yet connected, so no slot runs.
    mUi->checkBox_overrideColor->setChecked(cur.overrideColor);
    mUi->checkBox_enableColorization->setChecked(cur.enableColorization);

    // Fills the black field, the slider and its gradient too. It runs before ConnectUI so that no
    // slot takes this filling for an edit. A yellow limit out of order is already corrected in the
    // caller's record here.
    UpdateAll();
    ConnectUI();
}

void ImpedanceColorDialog::ConnectUI()
{
    connect(mUi->horizontalSlider, &QSlider::valueChanged, this, &ImpedanceColorDialog::setSliderValue);
    connect(mUi->lineEdit_green, &QLineEdit::editingFinished, this,
            &ImpedanceColorDialog::GreenStringValueChanged);
    connect(mUi->lineEdit_yellow, &QLineEdit::editingFinished, this,
            &ImpedanceColorDialog::YellowStringValueChanged);
    connect(mUi->lineEdit_red, &QLineEdit::editingFinished, this, &ImpedanceColorDialog::RedStringValueChanged);
    connect(mUi->lineEdit_black, &QLineEdit::editingFinished, this,
            &ImpedanceColorDialog::BlackStringValueChanged);
    connect(mUi->checkBox_overrideColor, &QCheckBox::stateChanged, this,
            &ImpedanceColorDialog::OverrideColorChanged);
    connect(mUi->checkBox_enableColorization, &QCheckBox::stateChanged, this,
            &ImpedanceColorDialog::EnableColorizationChanged);
    // The form's own accept() and reject() run first: the dialog is hidden
    // when these run.
    connect(mUi->buttonBox, &QDialogButtonBox::accepted, this, &ImpedanceColorDialog::OnOK);
    connect(mUi->buttonBox, &QDialogButtonBox::rejected, this, &ImpedanceColorDialog::OnCancel);
    connect(mUi->buttonBox->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            &ImpedanceColorDialog::OnRestorDefaults);
}

void ImpedanceColorDialog::AdjustGradient(QWidget* w)
{
    const ImpedanceColor::ZoneSettings& cur = mData.current;
    QPalette palette = QApplication::palette();
    QLinearGradient gradient(0, w->height(), w->width(), w->height());
    gradient.setColorAt(0.0, QColor(0, 255, 0));
    const float span = float(cur.redZone) - float(cur.greenZone);
    // Limits 0, 20 and 100 put pure yellow at 0.2 of the width. If green and red are equal the
    // division gives infinity or NaN, which fails the range test below, so no yellow stop is set.
    const float at = (float(cur.yellowZone) - float(cur.greenZone)) / span;
    // Limits taken from settings as they were may put it off the bar.
    if (at >= 0.0f && at <= 1.0f)
        gradient.setColorAt(double(at), QColor(255, 255, 0));
    gradient.setColorAt(1.0, QColor(255, 0, 0));
    const QBrush brush(gradient);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::Window, brush);
        palette.setBrush(group, QPalette::Highlight, brush);
    }
    w->setAutoFillBackground(true);
    w->setPalette(palette);
}

void ImpedanceColorDialog::ShowLimits()
{
    const ImpedanceColor::ZoneSettings& cur = mData.current;
    // setText clears the field's modified flag, so a value written here is not taken by ZoneEdited
    // for the user's entry.
    mUi->lineEdit_green->setText(QString::number(cur.greenZone));
    mUi->lineEdit_yellow->setText(QString::number(cur.yellowZone));
    mUi->lineEdit_red->setText(QString::number(cur.redZone));
    mUi->lineEdit_black->setText(QString::number(cur.blackZone));
    {
        // Only a move by the user changes yellow through the slider.
        const QSignalBlocker quiet(mUi->horizontalSlider);
        // The range goes in before the value, which the slider clamps: moving from 0..100 to
        // 200..400 with yellow at 300, a value set first would stop at 100.
        mUi->horizontalSlider->setMinimum(cur.greenZone);
        mUi->horizontalSlider->setMaximum(cur.redZone);
        mUi->horizontalSlider->setValue(cur.yellowZone);
    }
    AdjustGradient(mUi->horizontalSlider);
}

void ImpedanceColorDialog::ShowSwitches()
{
    // Without the blockers a setChecked that flips a box would run its slot and emit
    // ColorUpdatedSignal before both boxes are up to date.
    const QSignalBlocker quietOverride(mUi->checkBox_overrideColor);
    const QSignalBlocker quietEnable(mUi->checkBox_enableColorization);
    mUi->checkBox_overrideColor->setChecked(mData.current.overrideColor);
    mUi->checkBox_enableColorization->setChecked(mData.current.enableColorization);
}

void ImpedanceColorDialog::UpdateAll()
{
    ImpedanceColor::ZoneSettings& cur = mData.current;
    // A yellow limit not strictly between the others moves to their midpoint: green 10, yellow 60
    // and red 40 give 10 + 30 / 2 = 25. The difference is taken in 64 bits because two 32-bit
    // limits can lie further apart than 32 bits hold. Black is not checked here.
    if (!(cur.redZone > cur.yellowZone && cur.yellowZone > cur.greenZone))
        cur.yellowZone = Clamp32(qint64(cur.greenZone) + (qint64(cur.redZone) - cur.greenZone) / 2);
    ShowLimits();
    emit ColorUpdatedSignal();
}

void ImpedanceColorDialog::setSliderValue(int value)
{
    ImpedanceColor::ZoneSettings& cur = mData.current;
    if (value == cur.yellowZone)
        return;
    // The slider's ends are the green and red limits, but yellow must stay strictly between them:
    // with 0 and 100, dragging to 0 gives 1 and to 100 gives 99. UpdateAll then moves the handle
    // to match.
    if (value <= cur.greenZone)
        cur.yellowZone = Clamp32(qint64(cur.greenZone) + 1);
    else if (value >= cur.redZone)
        cur.yellowZone = Clamp32(qint64(cur.redZone) - 1);
    else
        cur.yellowZone = value;
    UpdateAll();
}

QLineEdit* ImpedanceColorDialog::Field(Zone zone) const
{
    switch (zone) {
    case Green:
        return mUi->lineEdit_green;
    case Yellow:
        return mUi->lineEdit_yellow;
    case Red:
        return mUi->lineEdit_red;
    case Black:
        break;
    }
    return mUi->lineEdit_black;
}

qint32& ImpedanceColorDialog::Limit(Zone zone)
{
    ImpedanceColor::ZoneSettings& cur = mData.current;
    switch (zone) {
    case Green:
        return cur.greenZone;
    case Yellow:
        return cur.yellowZone;
    case Red:
        return cur.redZone;
    case Black:
        break;
    }
    return cur.blackZone;
}

// Checks n against the other three limits as they stand now and returns the first failed test's
// message, or an empty string if n fits. Shifting all limits therefore takes an order: from 0, 50
// and 100, green 200 is refused until red and then yellow have been raised, say to 400 and 300.
QString ImpedanceColorDialog::Refusal(Zone zone, qint32 n) const
{
    struct Test
    {
        bool below;  // n must stay below the limit (else above it)
        qint32 limit;
        const char* message;
    };
    const ImpedanceColor::ZoneSettings& cur = mData.current;
    QList<Test> tests;
    switch (zone) {
    case Green:
        tests = {{true, cur.yellowZone, "Green Zone entry (%1) must be less than<br>the Yellow Zone (%2)"},
                 {true, cur.redZone, "Green Zone entry (%1) must be less than<br>the Red Zone (%2)"},
                 {true, cur.blackZone, "Green Zone entry (%1) must be less than<br>the Black Zone (%2)"}};
        break;
    case Yellow:
        tests = {{false, cur.greenZone, "Yellow Zone entry (%1) must be greater than<br>the Green Zone (%2)"},
                 {true, cur.redZone, "Yellow Zone entry (%1) must be less than<br>than the Red Zone (%2)"},
                 {true, cur.blackZone, "Yellow Zone entry (%1) must be less than<br>the Black Zone (%2)"}};
        break;
    case Red:
        tests = {{true, cur.blackZone, "Red Zone entry (%1) must be less than<br>the Black Zone (%2)"},
                 {false, cur.yellowZone, "Red Zone entry (%1) must be greater than<br>the Yellow Zone (%2)"},
                 {false, cur.greenZone, "Red Zone entry (%1) must be greater than<br>the Green Zone (%2)"}};
        break;
    case Black:
        tests = {{false, cur.redZone, "Black Zone entry (%1) must be greater than<br>the Red Zone (%2)"},
                 {false, cur.yellowZone, "Black Zone entry (%1) must be greater than<br>the Yellow Zone (%2)"},
                 {false, cur.greenZone, "Black Zone entry (%1) must be greater than<br>the Green Zone (%2"}};
        break;
    }
    for (const Test& t : tests) {
        // Equality is refused too: green 50 against yellow 50 gives 50 >= 50, and the message
        // names both numbers.
        if (t.below ? n >= t.limit : n <= t.limit)
            return QString::fromLatin1(t.message).arg(n).arg(t.limit);
    }
    return QString();
}

void ImpedanceColorDialog::ZoneEdited(Zone zone)
{
    QLineEdit* field = Field(zone);
    // editingFinished also fires when the field merely loses focus; without typing there is
    // nothing to take.
    if (!field->isModified())
        return;
    // Cleared before the warning box opens: the box can take the focus, and a second
    // editingFinished from that must end at the test above.
    field->setModified(false);
    const QString entered = field->text();
    bool numeric = false;
    // Text such as "12.5" fails, and so does 3000000000, which exceeds 32 bits; both are reported
    // as not numeric.
    const int n = entered.toInt(&numeric, 10);
    const QString refusal = numeric ? Refusal(zone, n) : QString::fromLatin1(kZoneTexts[zone].notNumeric).arg(entered);
    if (refusal.isEmpty())
        Limit(zone) = n;
    else
        CorvanePrompt::Current()->Warning(nullptr, QString::fromLatin1(kZoneTexts[zone].title), refusal);
    // Runs after a refusal as well, so the field shows the limit still in force in place of the
    // rejected text.
    UpdateAll();
}

void ImpedanceColorDialog::GreenStringValueChanged()
{
    ZoneEdited(Green);
}

void ImpedanceColorDialog::YellowStringValueChanged()
{
    ZoneEdited(Yellow);
}

void ImpedanceColorDialog::RedStringValueChanged()
{
    ZoneEdited(Red);
}

void ImpedanceColorDialog::BlackStringValueChanged()
{
    ZoneEdited(Black);
}

void ImpedanceColorDialog::OverrideColorChanged(int state)
{
    mData.current.overrideColor = state != 0;
    emit ColorUpdatedSignal();
}

void ImpedanceColorDialog::EnableColorizationChanged(int state)
{
    mData.current.enableColorization = state != 0;
    emit ColorUpdatedSignal();
}

void ImpedanceColorDialog::OnRestorDefaults()
{
    mData.current = mData.defaults;
    // The switch goes off whatever the defaults say. The saved set is not touched, so Cancel still
    // undoes the restore.
    mData.current.overrideColor = false;
    // Both boxes follow the restored set, so record and boxes agree.
    ShowSwitches();
    UpdateAll();
    emit ColorUpdatedSignal();
}

void ImpedanceColorDialog::OnOK()
{
    // Saved before the signals, so a receiver that reads the record on either of them finds the
    // confirmed set.
    mData.saved = mData.current;
    emit ColorUpdatedSignal();
    emit DialogExited();
}

void ImpedanceColorDialog::OnCancel()
{
    // Drops the live edits made since the last OK, restored defaults included. ShowLimits is
    // called rather than UpdateAll, so the saved limits come back exactly, without the midpoint
    // correction.
    mData.current = mData.saved;
    // An owner that shows the dialog again finds the restored values.
    ShowLimits();
    ShowSwitches();
    emit ColorUpdatedSignal();
    emit DialogExited();
}
