// FileSaveUI: construction and the one-time form set-up.
#include "FileSaveUI.h"

#include "ui_FileSaveUI.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaLogger.h"

const QString FileSaveUI::NEV_NSX_FORMAT_TEXT = QStringLiteral("NEV/NSX 2.2");
const QString FileSaveUI::EDF_PLUS_FORMAT_TEXT = QStringLiteral("EDF+");
const QString FileSaveUI::EDF_PLUS_NEV_NSX_FORMAT_TEXT = QStringLiteral("EDF+ & NEV/NSX 2.2");

FileSaveUI::FileSaveUI(VexaCache* cache, QString saverUUID, QWidget* parent)
    : QWidget(parent), mCache(cache), mSaverUUID(saverUUID)
{
    const QString method = QString::fromLatin1(Q_FUNC_INFO);
    VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("Starting FileSaveUI constructor..."), method);
    if (!cache) {
        const QString message = QStringLiteral("VexaCache arg was NULL");
        VexaCache::RLog(VexaLogger::LOG_ERROR, message, method);
        throw CorvaneException(message, method);
    }
    mUi = new Ui_FileSaveUI;
    Setup();
    VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("FileSaveUI constructor complete"), method);
}

FileSaveUI::~FileSaveUI()
{
    delete mUi;
}

void FileSaveUI::Setup()
{
    if (mIsSetup)
        return;
    mUi->setupUi(this);

    mUi->comboBox_AutoStopUnits->clear();
    for (const char* label : Corvane::AutoStopUnitLbls)
        mUi->comboBox_AutoStopUnits->addItem(QString::fromLatin1(label));
    mUi->comboBox_AutoSegUnits->clear();
    for (const char* label : Corvane::FileSaveSegUnitLbls)
        mUi->comboBox_AutoSegUnits->addItem(QString::fromLatin1(label));

    mUi->comboBox_Format->setMinimumHeight(26);
    mUi->comboBox_Format->setMaximumHeight(26);
    mUi->comboBox_Format->clear();
    mUi->comboBox_Format->addItems({NEV_NSX_FORMAT_TEXT, EDF_PLUS_FORMAT_TEXT, EDF_PLUS_NEV_NSX_FORMAT_TEXT});
    mUi->comboBox_Format->setEnabled(true);

    mUi->text_Comnts->setToolTip(
        QStringLiteral("Nev/NSx2.2 comment (limit is %1 characters)").arg(CommentCharLimit));
    mUi->list_PrevFiles->setAttribute(Qt::WA_MacShowFocusRect, false);

    mIsSetup = true;
    mUi->label_CtrlsWarning->hide();
}
