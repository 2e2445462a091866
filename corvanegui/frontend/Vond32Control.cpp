/*
 * Shows the state of one wireless front end, picked by address, and lets the user switch its link.
 * SetFeAddr checks the serial string, then finds or creates the address's monitor. From there two
 * paths run: the timer only lets the monitors read on, while Update also refills the labels
 * through UpdateUI. UpdateUI looks up the monitor by mCurrentAddr, so an address without one leads
 * to placeholders rather than old values. A click on the button disables it, and the next UpdateUI
 * enables it again.
 */
#include "Vond32Control.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "Vond32Monitor.h"
#include "ui_Vond32Control.h"

#include <QLabel>
#include <QPushButton>

namespace {

const QString SetFeAddrWhere = QStringLiteral("bool Vond32Control::SetFeAddr(quint32)");
const QString Unknown = QStringLiteral(" - ");

QString OneDecimal(float v, const char* unit)
{
    // One digit after the point: 3.14159 with "V" gives "3.1 V".
    return QStringLiteral("%1 %2").arg(double(v), 0, 'f', 1).arg(QLatin1String(unit));
}

QString SerialNumber(quint16 sn)
{
    // Pads to four digits without cutting longer numbers: 42 gives "0042", 12345 stays "12345".
    return QStringLiteral("%1").arg(sn, 4, 10, QLatin1Char('0'));
}

} // namespace

Vond32Control::Vond32Control(VexaCache* cache, QWidget* parent, QString serial, QMap<QString, QVariant> settings)
    : QSFrontEndControl(cache, parent, settings), mSerial(serial), mUi(new Ui_Vond32Control)
{
    mUi->setupUi(this);
    connect(&mTimer, &QTimer::timeout, this, &Vond32Control::UpdateMonitors);
    connect(mUi->btn_Vond32OnOff, &QPushButton::clicked, this, &Vond32Control::HandleOnOffBtnClick);
    // Starts last, when the form and both connections are in place.
    mTimer.start(RefreshMs);
}

Vond32Control::~Vond32Control()
{
    // The timer stops before the monitors are deleted, so no tick can reach one that is gone.
    mTimer.stop();
    mUi.reset();
    Clear();
}

void Vond32Control::SetupUI()
{
    // The constructor builds the form; nothing is left to do here.
}

QLabel* Vond32Control::Label(const char* objectName) const
{
    // Null when the form has no label of that name.
    return findChild<QLabel*>(QString::fromLatin1(objectName));
}

QLabel* Vond32Control::Title() const
{
    return mUi->TitleLabel;
}

QPushButton* Vond32Control::OnOffButton() const
{
    return mUi->btn_Vond32OnOff;
}

// On failure the current address becomes 0, so the page no longer points at the front end shown
// before.
bool Vond32Control::SetFeAddr(quint32 address)
{
    if (address == mCurrentAddr)
        return true;
    if (mMonitors.contains(address)) {
        // Shown before: its monitor has kept following the link.
        mCurrentAddr = address;
        Update(false);
        return true;
    }
    const quint8 module = mCache->FrontEndModuleID(address);
    // The top byte of the address is the processor: 0x02010000 gives 2.
    const quint8 proc = quint8(address >> 24);
    const QString serial = mCache->ModuleKnSnHwFwStr(proc, module);
    if (!Vond32Monitor::IsVond32Transceiver(serial)) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING, QStringLiteral("Front end [%1] is not a Vond32").arg(serial),
                        SetFeAddrWhere, false);
        mCurrentAddr = 0;
        return false;
    }
    // Nothing in this class empties the set, so a refused address stays refused for the life of
    // the page.
    if (mRefused.contains(address)) {
        mCurrentAddr = 0;
        return false;
    }
    try {
        // If the constructor throws, insert is never reached, and the hash holds no null entry
        // that UpdateMonitors would call into.
        mMonitors.insert(address, new Vond32Monitor(proc, module, mCache, this));
    } catch (const CorvaneException& e) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING,
                        QStringLiteral("Could not create new Vond32Monitor because: %1").arg(e.Messages().join("\n")),
                        SetFeAddrWhere, false);
        mRefused.insert(address);
        mCurrentAddr = 0;
        return false;
    }
    Update(false);
    mCurrentAddr = address;
    return true;
}

// The flag makes no difference: monitors are read and labels written on every call, and the result
// is always true.
bool Vond32Control::Update(bool)
{
    UpdateMonitors();
    UpdateUI();
    return true;
}

void Vond32Control::UpdateMonitors()
{
    for (Vond32Monitor* monitor : qAsConst(mMonitors))
        monitor->Update();
}

void Vond32Control::SetTitle(QString serial)
{
    mUi->TitleLabel->setText(Vond32Monitor::GetVond32Title(serial));
}

void Vond32Control::UpdateUI()
{
    SetTitle(mSerial);
    QLabel* const labels[] = {mUi->label_TransKN,         mUi->label_TransSN,           mUi->label_TransTempOn,
                              mUi->label_TransHWFW,       mUi->label_TransInputVoltage, mUi->label_TransCoilVoltage,
                              mUi->label_TransPortSlot,   mUi->label_LinkPowerStatus,   mUi->label_LinkDataStatus,
                              mUi->label_TransLightVolts, mUi->label_ImpKNum,           mUi->label_ImpSN,
                              mUi->label_ImpHWFW,         mUi->label_ImpVoltage,        mUi->label_ImpTemp,
                              mUi->label_ImpADCBase,      mUi->label_ImpADCDepth,       mUi->label_ImpBitPosition,
                              mUi->label_ImpEffectiveBitVal, mUi->label_ImpOutRange,    mUi->label_ImpLedCfg};
    // Each label starts as unknown, so one that is not filled in below cannot keep the text of
    // another front end or of an earlier connection.
    QHash<QLabel*, QString> texts;
    for (QLabel* l : labels)
        texts.insert(l, Unknown);
    QString button = QStringLiteral("Turn On");

    if (Vond32Monitor* m = mMonitors.value(mCurrentAddr)) {
        // Asked first, so that every text below comes from the status it
        // has just read rather than the one of up to half a second ago.
        const bool connected = m->IsConnected();
        // The number goes in without padding: 31 gives "K7031". The same string is then handed to
        // the temperature and voltage calls.
        const QString trans = QStringLiteral("K70%1").arg(m->TransKNum());
        texts[mUi->label_TransKN] = trans;
        texts[mUi->label_TransSN] = SerialNumber(m->TransSN());
        texts[mUi->label_TransTempOn] = OneDecimal(m->TransTemp(trans), "C");
        texts[mUi->label_TransHWFW] = QStringLiteral("%1-%2").arg(m->TransHW()).arg(m->TransFW());
        texts[mUi->label_TransInputVoltage] = OneDecimal(m->TransInputVoltage(trans), "V");
        texts[mUi->label_TransCoilVoltage] = OneDecimal(m->TransCoilVoltage(trans), "V");
        texts[mUi->label_TransPortSlot] = mCache->FrontEndLabel(m->mProc, m->mMod, false);
        texts[mUi->label_LinkPowerStatus] = m->PowerStatus();
        texts[mUi->label_LinkDataStatus] = m->DataStatus();
        texts[mUi->label_TransLightVolts] = OneDecimal(m->TransLightAmplitude(), "V");
        // Implant values are filled in only while the link is connected; otherwise they stay
        // unknown and the button offers to turn it on.
        if (connected) {
            const QString imp = QStringLiteral("K70%1").arg(m->ImpKNum());
            texts[mUi->label_ImpKNum] = imp;
            texts[mUi->label_ImpSN] = SerialNumber(m->ImpSN());
            texts[mUi->label_ImpHWFW] = QStringLiteral("%1-%2").arg(m->ImpHW()).arg(m->ImpFW());
            texts[mUi->label_ImpVoltage] = OneDecimal(m->ImpVoltage(imp), "V");
            texts[mUi->label_ImpTemp] = OneDecimal(m->ImpTemp(imp), "C");
            // Fixed texts that must agree with each other: leaving out the five lowest bits makes
            // a step 0.125 uV x 32 = 4 uV, and the 12 bits from 5 to 16, taken as signed, reach
            // 2048 x 4 uV = 8.192 mV either way.
            texts[mUi->label_ImpADCBase] = QStringLiteral("0.125 uV/bit");
            texts[mUi->label_ImpADCDepth] = QStringLiteral("18 bits");
            texts[mUi->label_ImpBitPosition] = QStringLiteral("bits 5:16");
            texts[mUi->label_ImpEffectiveBitVal] = QStringLiteral("4 uV/bit");
            texts[mUi->label_ImpOutRange] = QStringLiteral("+/- 8.192 mV");
            texts[mUi->label_ImpLedCfg] = QString::number(m->ImpLedCfg());
            button = QStringLiteral("Turn Off");
        }
    }
    for (QLabel* l : labels)
        l->setText(texts.value(l));
    mUi->btn_Vond32OnOff->setText(button);
    // Ends the lock that a click on the button put on it.
    mUi->btn_Vond32OnOff->setEnabled(true);
}

void Vond32Control::HandleOnOffBtnClick()
{
    Vond32Monitor* m = mMonitors.value(mCurrentAddr);
    if (!m)
        return;
    // The monitor is asked again at the click, since the button's text may date from an earlier
    // refresh.
    if (m->IsConnected())
        m->TurnOff();
    else
        m->TurnOn();
    // Blocks a second click until the next UpdateUI has written the button's text anew.
    mUi->btn_Vond32OnOff->setEnabled(false);
}

void Vond32Control::Clear()
{
    // The hash owns the monitors, so they are deleted before their pointers are dropped. Pointers
    // handed out by Monitor() are invalid after this.
    qDeleteAll(mMonitors);
    mMonitors.clear();
}
