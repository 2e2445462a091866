#include "CorvaneVexaIntControl.h"

#include "CorvaneControlMath.h"
#include "CorvaneException.h"
#include "IntValidator.h"
#include "NumberFieldGuard.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaProp.h"
#include "VexaPropertyRecords.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

using CorvaneControlMath::TruncToInt;

namespace {
const char* const kWhere = "CorvaneVexaIntControl::CorvaneVexaIntControl(VexaCache *, quint32, QString, QString, "
                           "float, QWidget *, QMap<QString, QVariant>)";

[[noreturn]] void Refuse(const QString& message)
{
    VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, message, QLatin1String(kWhere), false);
    throw CorvaneException(message, QLatin1String(kWhere));
}
} // namespace

CorvaneVexaIntControl::CorvaneVexaIntControl(VexaCache* cache, quint32 propGUID, QString label, QString units,
                                             float scale, QWidget* parent, QMap<QString, QVariant> settings)
    : CorvaneVexaPropertyControl(cache, propGUID, parent, settings),
      mValueField(new QLineEdit(this)),
      mValidator(new IntValidator(0, 0, this, mValueField)),
      mLabel(new QLabel(this)),
      mUnitsLabel(new QLabel(this)),
      mScale(scale)
{
    mValidator->Update();
    const quint8 type = Packet()->property.type;
    if (type != Vexa::TypeInt)
        Refuse(QStringLiteral("Invalid property type expected[%1] got[%2].").arg(int(Vexa::TypeInt)).arg(type));
    // Displayed values are divided by the scale.
    if (!CorvaneControlMath::UsableScale(scale))
        Refuse(QStringLiteral("Invalid display scale[%1].").arg(double(scale)));
    SetupUI(label, units);
    mGuard = new NumberFieldGuard(mValueField, NumberEntry::Whole, NumberFieldGuard::FocusOutDrops,
                                  [this] { HandlePropertyChanged(); }, this);
    Connect();
    HandlePropertyChanged();
}

CorvaneVexaIntControl::~CorvaneVexaIntControl()
{
    DisconnectChildren();
}

void CorvaneVexaIntControl::SetupUI(QString label, QString units)
{
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString guid = QString::number(mPropGUID);

    mLabel->setObjectName(QStringLiteral("label_VexaIntValueProp%1").arg(guid));
    mLabel->setMinimumSize(10, 14);
    mLabel->setMaximumSize(60, 14);
    mLabel->setStyleSheet(QStringLiteral("font: 9px;"));
    mLabel->setText(label);

    mValueField->setObjectName(QStringLiteral("lineEdit_VexaIntValueProp%1").arg(guid));
    mValueField->setFixedSize(40, 14);
    mValueField->setStyleSheet(QStringLiteral("font: 9px;"));
    mValueField->setToolTip(QStringLiteral("Value Of VexaInt - PropGUID:[%1]")
                                .arg(VexaProp::GuidToStr(mPropGUID, QStringLiteral("."))));

    mUnitsLabel->setObjectName(QStringLiteral("label_VexaIntValueProp%1").arg(guid));
    mUnitsLabel->setMinimumSize(10, 14);
    mUnitsLabel->setMaximumSize(60, 14);
    mUnitsLabel->setStyleSheet(QStringLiteral("font: 9px;"));
    mUnitsLabel->setText(units);

    layout->addWidget(mLabel);
    layout->addWidget(mValueField);
    layout->addWidget(mUnitsLabel);
}

void CorvaneVexaIntControl::Connect()
{
    connect(mValueField, &QLineEdit::returnPressed, this, &CorvaneVexaIntControl::OnReturnPressed,
            Qt::UniqueConnection);
}

void CorvaneVexaIntControl::SetValueTxt(float value)
{
    mValueField->setText(QStringLiteral("%1").arg(double(value), 0, 'g', 6));
}

void CorvaneVexaIntControl::SetControlsVisible(bool visible)
{
    mValueField->setVisible(visible);
    mLabel->setVisible(visible);
    mUnitsLabel->setVisible(visible);
}

qint32 CorvaneVexaIntControl::Value() const
{
    return reinterpret_cast<const VexaInt*>(Property())->value;
}

qint32 CorvaneVexaIntControl::Min() const
{
    return reinterpret_cast<const VexaInt*>(Property())->min;
}

qint32 CorvaneVexaIntControl::Max() const
{
    return reinterpret_cast<const VexaInt*>(Property())->max;
}

void CorvaneVexaIntControl::HandlePropertyChanged()
{
    SetValueTxt(float(Value()) * mScale);
    mValidator->setRange(TruncToInt(float(Min()) * mScale), TruncToInt(float(Max()) * mScale));
    mValidator->SetCurrentValue(TruncToInt(float(Value()) * mScale));
    mValidator->Update();
    // The exact scaled limits: every whole number within them maps back
    // into Min..Max once divided and truncated.
    const double low = double(Min()) * double(mScale);
    const double high = double(Max()) * double(mScale);
    mGuard->SetRange(std::min(low, high), std::max(low, high));
}

void CorvaneVexaIntControl::OnReturnPressed()
{
    const NumberEntry entry = mGuard->Judge();
    if (!entry.IsTaken()) {
        mGuard->Refuse(entry);
        return;
    }
    const qint32 v = TruncToInt(float(entry.value) / mScale);
    auto* prop = reinterpret_cast<VexaInt*>(mPkt + kVexaPropertyOffset);
    if (v == prop->value)
        return;
    prop->value = v;
    mRequestedText = entry.text;
    mGuard->Tell(QString());
    SendUserRequest();
}

QString CorvaneVexaIntControl::EntryMessage() const
{
    return mGuard->Message();
}

void CorvaneVexaIntControl::RequestAnswered(bool taken)
{
    if (!taken)
        mGuard->Tell(QStringLiteral("The instrument refused %1.").arg(mRequestedText));
}

void CorvaneVexaIntControl::RequestUnanswered()
{
    mGuard->Tell(QStringLiteral("The instrument did not answer the request for %1.").arg(mRequestedText) +
                 mGuard->KeptText());
}
