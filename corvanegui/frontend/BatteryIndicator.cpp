/*
 * Polls the cache on a timer and turns the result into the gauge's visibility and percentage and a
 * low-charge box. Each tick runs OnTimerChange(), which sets mShown and mPercent and then calls
 * Update() to act on them. Update() goes through MakeGauge() again, so a gauge the host has
 * deleted is replaced by the next poll that shows one. While the warning box is open, polls go on
 * in its nested event loop, so members can change across that call.
 */
#include "BatteryIndicator.h"

#include "BatteryWidget.h"
#include "CorvanePrompt.h"
#include "VexaClient.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaServer.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <cstring>

// HasBattery() walks this list up to the null entry, which therefore has to stay last.
const char* const BatteryIndicator::BatteryPartNumbers[] = {"K70113", "K70155", "K70140", "K70161",
                                                            "K70164", "K70173", "K70176", nullptr};

BatteryIndicator::BatteryIndicator(VexaServer* cache, QHBoxLayout* layout, unsigned int pollMsec, bool external,
                                   float scale)
    : BatteryIndicator(cache, cache, nullptr, layout, pollMsec, external, scale)
{
}

BatteryIndicator::BatteryIndicator(VexaClient* cache, QHBoxLayout* layout, unsigned int pollMsec, bool external,
                                   float scale)
    : BatteryIndicator(cache, nullptr, cache, layout, pollMsec, external, scale)
{
}

BatteryIndicator::BatteryIndicator(VexaCache* cache, VexaServer* server, VexaClient* client, QHBoxLayout* layout,
                                   unsigned int pollMsec, bool external, float scale)
    : QObject(nullptr),
      mCache(cache),
      mServer(server),
      mClient(client),
      mLayout(layout),
      mPollMsec(pollMsec),
      mExternal(external),
      mScale(scale)
{
    // mShown is still false, so the new gauge is hidden at once; the first tick decides whether it
    // appears.
    Create();
    VexaLogger::LogDebug(QStringLiteral("new BatteryIndicator"),
                         QStringLiteral("BatteryIndicator::BatteryIndicator"));
}

BatteryIndicator::~BatteryIndicator()
{
    if (mTimer) {
        mTimer->disconnect();
        mTimer->stop();
    }
}

void BatteryIndicator::MakeGauge()
{
    if (mGauge)
        return;
    // The timer outlives a gauge deleted by the host, so a later call may find it already
    // connected. The unique connection below keeps one tick from polling twice then.
    if (!mTimer)
        mTimer = new QTimer(this);
    mGauge = new BatteryWidget(GetName(false), mScale);
    if (mLayout)
        mLayout->addWidget(mGauge, 20);
    connect(mTimer, &QTimer::timeout, this, &BatteryIndicator::OnTimerChange, Qt::UniqueConnection);
    mTimer->start(int(mPollMsec));
}

void BatteryIndicator::Create()
{
    VexaLogger::LogDebug(QStringLiteral("BatteryIndicator::Create"), QStringLiteral("BatteryIndicator::Create"));
    MakeGauge();
    Update();
}

bool BatteryIndicator::HasBattery() const
{
    const VexaModuleDesc* desc = mCache ? mCache->ModuleDescSHMEM(kProc, kModule) : nullptr;
    if (!desc)
        return false;
    // The hardware version is a fixed-width text, not always terminated.
    const QString hw = QString::fromLatin1(desc->hardwareVersion, int(qstrnlen(desc->hardwareVersion,
                                                                                 kVexaVersionLen)));
    // The part number may stand anywhere in the version text: "K70113-02" would match "K70113".
    for (int i = 0; BatteryPartNumbers[i]; ++i) {
        if (hw.contains(QLatin1String(BatteryPartNumbers[i]), Qt::CaseSensitive))
            return true;
    }
    return false;
}

const quint8* BatteryIndicator::FindValue(const QString& label, quint8 type) const
{
    quint8 scope[kVexaMaxPacketBytes];
    if (!mCache || !mCache->ModuleScopedPropDescBySubLabel(kProc, kModule, label, scope, 0))
        return nullptr;
    // The property's address holds the processor in the top byte, the module in the next and the
    // id in the low 16 bits: processor 1, module 0 and id 0x0123 give 0x01000123.
    const quint16 id = reinterpret_cast<const VexaModuleScopePropertyDesc*>(scope)->firstItem;
    const VexaPropertyHeader* prop = mCache->PropSHMEM(quint32(kProc) << 24 | quint32(kModule) << 16 | id);
    // The caller reads the value as the type it asked for, so a property of another type counts as
    // not found.
    if (!prop || prop->type != type)
        return nullptr;
    return reinterpret_cast<const quint8*>(prop) + sizeof(VexaPropertyHeader);
}

void BatteryIndicator::OnTimerChange()
{
    // Reset first, so a property that cannot be found does not leave the previous charge standing.
    mPercent = -1;
    mShown = HasBattery();
    if (mShown) {
        if (!mExternal) {
            if (const quint8* value = FindValue(QStringLiteral("Internal Battery"), Vexa::TypeInt))
                std::memcpy(&mPercent, value, sizeof(qint32));
        } else {
            // The flag decides only while no percentage is found. A percentage overrules it: 0
            // hides the gauge even when the flag is set, and 55 shows it.
            if (const quint8* detected = FindValue(QStringLiteral("External Battery Detected"), Vexa::TypeBool))
                mShown = *detected != 0;
            if (const quint8* value = FindValue(QStringLiteral("External Battery"), Vexa::TypeInt)) {
                std::memcpy(&mPercent, value, sizeof(qint32));
                mShown = mPercent >= 1 && mPercent <= 100;
            }
        }
    }
    Update();
}

void BatteryIndicator::Update()
{
    // Hiding leaves mWarned alone, so a battery that vanishes and returns at 15 % does not warn a
    // second time.
    if (!mShown) {
        if (mGauge)
            mGauge->hide();
        return;
    }
    MakeGauge();
    if (!mGauge)
        return;

    // At 19 the box appears, at 20 nothing changes, and 21 arms the warning again, so a charge
    // swinging between 19 and 20 warns once.
    if (mPercent < LowPercent && !mWarned) {
        // Set first: the box runs a nested event loop in which the timer
        // keeps polling, and those polls must not raise a second box.
        mWarned = true;
        // The host may close during the nested loop, taking the gauge (and
        // the box with it) or this indicator along.
        QPointer<BatteryIndicator> self(this);
        QPointer<QMessageBox> box = new QMessageBox(mGauge);
        box->setWindowTitle(tr("Battery Low"));
        box->setText(tr("%1 battery is less than %2%").arg(GetName(true)).arg(LowPercent));
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-warn.png")));
        CorvanePrompt::Current()->Exec(box);
        // The pointer is null when the gauge took the box along, and deleting null does nothing.
        delete box;
        if (!self || !mGauge)
            return;
    }
    if (mPercent > LowPercent)
        mWarned = false;

    // Read again after the box closes, so the gauge gets the newest poll's charge and not the one
    // that raised the warning.
    mGauge->SetPercent(mPercent);
    // A poll during the warning may have hidden the gauge meanwhile.
    mGauge->setVisible(mShown);
}

QString BatteryIndicator::GetName(bool full) const
{
    if (full)
        return mExternal ? tr("External") : tr("Internal");
    return mExternal ? tr("Ext.") : tr("Int.");
}
