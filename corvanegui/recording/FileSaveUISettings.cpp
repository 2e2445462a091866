// FileSaveUI: the panel's own options in the main program's settings file,
// their text form, the EDF+ option slots and the colours of the trigger
// section. The recording's own state belongs to the saver; the copies
// written here are never read back.
#include "FileSaveUI.h"

#include "ui_FileSaveUI.h"

#include <QSettings>

#include <cmath>

#include "CorvaneSettings.h"
#include "QSDigitalInputTriggerUI.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

namespace {

// The form's sample path holds it; such a text is never stored.
const char kSamplePathMark[] = "experiments\\nhp";
constexpr int kFormatCount = 3;

QString Key(const char* key)
{
    return QString::fromLatin1(key);
}

// A number field as a 32-bit float, or the fallback when it is none.
float FieldNumber(const QLineEdit* field, float fallback)
{
    float v = 0.0f;
    return NumberEntry::FloatIn(field->text(), &v) ? v : fallback;
}

void LogNoSettings(const char* method)
{
    VexaCache::RLog(VexaLogger::LOG_WARNING, QStringLiteral("QSettings arg was NULL"), QString::fromLatin1(method));
}

QString Flag(const QAbstractButton* box)
{
    return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

void FileSaveUI::SaveSettings(QSettings* s)
{
    if (!s || !mIsSetup) {
        LogNoSettings(Q_FUNC_INFO);
        return;
    }
    Ui_FileSaveUI* u = mUi;
    const float segSize = FieldNumber(u->lineEdit_AutoSegSize, 100.0f);
    const float edfA = FieldNumber(u->lineEdit_EDFValueA, 0.0005f);
    const float edfYMin = FieldNumber(u->lineEdit_EDFValueYMin, 0.01f);

    const QString path = u->lineEdit_FilePathBase->text();
    if (!path.contains(QLatin1String(kSamplePathMark)))
        s->setValue(Key(CorvaneSettings::FileSaveFileName_KEY), QString::fromLatin1(path.toUtf8()));
    s->setValue(Key(CorvaneSettings::FileSaveFileNumber_KEY), u->lineEdit_AutoIncrNo->text());
    s->setValue(Key(CorvaneSettings::FileSaveAutoIncr_KEY), u->checkBox_AutoIncrEnable->isChecked());
    s->setValue(Key(CorvaneSettings::FileSaveComments_KEY), u->text_Comnts->toPlainText());
    s->setValue(Key(CorvaneSettings::FileSaveAutoStop_KEY), u->checkBox_AutoStopFlag->isChecked());
    s->setValue(Key(CorvaneSettings::FileSaveAutoStopTime_KEY), u->lineEdit_AutoStopTime->text());
    s->setValue(Key(CorvaneSettings::FileSaveAutoStopBaseIdx_KEY), u->comboBox_AutoStopUnits->currentIndex());
    s->setValue(Key(CorvaneSettings::FileSavePlayTone_KEY), u->checkBox_PlayTone->isChecked());
    s->setValue(Key(CorvaneSettings::FileSaveRemoteCtrl_KEY), u->checkBox_RemoteCtrlEnable->isChecked());
    s->setValue(Key(CorvaneSettings::FileSaveAutoSegEnabled_KEY), u->checkBox_AutoSegEnable->isChecked());
    s->setValue(Key(CorvaneSettings::FileSaveDisableStopAfter_KEY), u->checkBox_disableStopAfterReset->isChecked());
    s->setValue(Key(CorvaneSettings::FileSaveSyncVideoFile_KEY), u->checkBox_sychroVideoFile->isChecked());
    s->setValue(Key(CorvaneSettings::FileSaveFormat_KEY), uint(qMax(0, u->comboBox_Format->currentIndex())));
    s->setValue(Key(CorvaneSettings::FileSaveAutoSegIncr_KEY), segSize);
    s->setValue(Key(CorvaneSettings::FileSaveAutoSegUnits_KEY), u->comboBox_AutoSegUnits->currentIndex());
    s->setValue(Key(CorvaneSettings::FileSaveShowSyncForm_KEY), mShowSyncForm);
    s->setValue(Key(CorvaneSettings::FileEDFSaveType_KEY), u->radioButton_PrefilterEDF->isChecked() ? 1 : 0);
    s->setValue(Key(CorvaneSettings::FileEDFAValue_KEY), edfA);
    s->setValue(Key(CorvaneSettings::FileEDFYMinValue_KEY), edfYMin);
    s->setValue(Key(CorvaneSettings::FileSaveMuteHwErrorSound_KEY), u->checkBox_muteHwErrorSound->isChecked());
}

bool FileSaveUI::LoadSettings(QSettings* s)
{
    if (!s) {
        LogNoSettings(Q_FUNC_INFO);
        return true;
    }
    Ui_FileSaveUI* u = mUi;
    mShowSyncForm = s->value(Key(CorvaneSettings::FileSaveShowSyncForm_KEY), false).toBool();
    if (const VexaProcessorDesc* proc = mCache->ProcDescriptorSHMEM(1)) {
        // From here on the update cycle follows the role's changes alone.
        mSyncVisible = proc->syncRole != Vexa::SyncSolo;
        u->widget_MultiOpxSync->setVisible(mSyncVisible && mShowSyncForm);
    } else {
        u->widget_MultiOpxSync->hide();
    }

    int format = s->value(Key(CorvaneSettings::FileSaveFormat_KEY), 0).toInt();
    if (format < 0 || format >= kFormatCount) {
        VexaCache::RLog(VexaLogger::LOG_WARNING,
                        QStringLiteral("File format [%1] in the settings is not a format: NEV/NSX 2.2 taken").arg(format),
                        QString::fromLatin1(Q_FUNC_INFO));
        format = 0;
    }
    // A change of index runs the format handler, which tells the saver.
    u->comboBox_Format->setCurrentIndex(format);
    SetEDFOptions(format);

    u->checkBox_muteHwErrorSound->setChecked(s->value(Key(CorvaneSettings::FileSaveMuteHwErrorSound_KEY), false).toBool());
    u->checkBox_disableStopAfterReset->setChecked(
        s->value(Key(CorvaneSettings::FileSaveDisableStopAfter_KEY), false).toBool());
    if (u->checkBox_disableStopAfterReset->isChecked()) {
        // Every start of the program switches the stop-after time off.
        u->checkBox_AutoStopFlag->setChecked(false);
        OnAutoStopEnableChng(false);
    }
    return true;
}

QStringList FileSaveUI::SettingsList()
{
    Ui_FileSaveUI* u = mUi;
    return {u->lineEdit_FilePathBase->text(),
            Flag(u->checkBox_AutoIncrEnable),
            u->lineEdit_AutoIncrNo->text(),
            u->text_Comnts->toPlainText(),
            Flag(u->checkBox_AutoStopFlag),
            u->lineEdit_AutoStopTime->text(),
            QString::number(u->comboBox_AutoStopUnits->currentIndex()),
            Flag(u->checkBox_PlayTone),
            Flag(u->checkBox_RemoteCtrlEnable),
            mDigTrigUI ? mDigTrigUI->SettingsStr() : QString()};
}

bool FileSaveUI::LoadSettings(QStringList list)
{
    if (list.size() != SettingsListSize)
        return false;
    Ui_FileSaveUI* u = mUi;
    const auto on = [](const QString& flag) { return flag == QLatin1String("1"); };
    // Texts reach the saver through their handlers, like the user's edits;
    // the path and number fields signal only typing, so theirs run here.
    u->lineEdit_FilePathBase->setText(list[0]);
    OnPathFieldChng(list[0]);
    u->checkBox_AutoIncrEnable->setChecked(on(list[1]));
    u->lineEdit_AutoIncrNo->setText(list[2]);
    OnAutoIncrNoChng();
    u->text_Comnts->setPlainText(list[3]);
    u->checkBox_AutoStopFlag->setChecked(on(list[4]));
    u->lineEdit_AutoStopTime->setText(list[5]);
    bool ok = false;
    const int unit = list[6].toInt(&ok, 10);
    u->comboBox_AutoStopUnits->setCurrentIndex(ok ? unit : -1);
    OnAutoStopEnableChng(u->checkBox_AutoStopFlag->isChecked());
    u->checkBox_PlayTone->setChecked(on(list[7]));
    u->checkBox_RemoteCtrlEnable->setChecked(on(list[8]));
    if (mDigTrigUI)
        mDigTrigUI->LoadSettingsStr(list[9]);
    return true;
}

void FileSaveUI::SetEDFOptions(int formatIndex)
{
    mUi->widget_EDF->hide();
    if (formatIndex != 0) {
        mUi->checkBox_AutoSegEnable->setChecked(false);
        RequestSegCfgChng();
    }
    mUi->checkBox_AutoSegEnable->setEnabled(formatIndex == 0);
}

void FileSaveUI::SetEDFUISettings()
{
    mUi->widget_EDF->hide();
}

void FileSaveUI::OnSetNotification(bool isEnabled)
{
    mUi->checkBox_EnableNotifications->setChecked(isEnabled);
}

void FileSaveUI::SetColorScheme(unsigned scheme)
{
    mColorScheme = scheme;
    UpdateColors();
}

void FileSaveUI::UpdateColors()
{
    Ui_FileSaveUI* u = mUi;
    const bool light = mColorScheme == 1;
    const QString toggleText = u->label_DigTrigUiTgl->text();
    const bool noneShown = toggleText.contains(QLatin1String("No"));
    const bool module = mCache->ModuleExistsSomewhere(DigitalIOModule);

    QString colour = light ? QStringLiteral("rgb(40,40,40)") : QStringLiteral("rgb(220,220,220)");
    if (module && noneShown) {
        // A module has come since the label said there was none.
        colour = light ? QStringLiteral("rgb(20,20,20)") : QStringLiteral("rgb(180,180,180)");
        if (mDigTrigUI)
            mDigTrigUI->EnabledWidget()->show();
    }
    u->label_DigTrigUiTgl->setStyleSheet(QStringLiteral("font-size: 10px; color: %1;").arg(colour));
    if (mDigTrigUI) {
        if (light)
            mDigTrigUI->SetStatusColors(QStringLiteral("#008800"), QStringLiteral("#A30008"), QStringLiteral("#FF6C00"));
        else
            mDigTrigUI->SetStatusColors(QStringLiteral("#62E200"), QStringLiteral("rgb(180,30,30)"),
                                        QStringLiteral("#FF8300"));
    }
    if (!module && !noneShown) {
        // The module has gone since the label was set.
        u->widget_DigTrigTglBox->setStyleSheet(QString());
        if (mDigTrigUI) {
            mDigTrigUI->EnabledWidget()->hide();
            mDigTrigUI->StatusWidget()->hide();
        }
    }
    UpdateDigTrigToggleTxt();
}
