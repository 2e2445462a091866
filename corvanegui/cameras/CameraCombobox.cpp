#include "CameraCombobox.h"

#include "CameraCatalog.h"
#include "CustomCombo.h"
#include "ui_CameraCombobox.h"

#include <algorithm>

CameraCombobox::CameraCombobox(QWidget* parent) : QWidget(parent)
{
    mCatalog = new CameraCatalog(false);
    mCombo = new CustomCombo(this);
    mUi = new Ui_CameraCombobox;
    mUi->setupUi(this);
    // After the label, before the fixed spacer.
    mUi->horizontalLayout_2->insertWidget(1, mCombo, 1);
    Update();
    connect(mCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CameraCombobox::OnComboIndexChanged,
            Qt::UniqueConnection);
}

CameraCombobox::~CameraCombobox()
{
    delete mUi;
    delete mCatalog;
}

void CameraCombobox::HideUnconnected(bool hide)
{
    mHideUnconnected = hide;
    Update();
}

void CameraCombobox::OnComboIndexChanged(int index)
{
    emit CameraChanged(mCombo->itemData(index, Qt::UserRole).toInt());
}

void CameraCombobox::Update()
{
    // Not under the user's hand.
    if (mCombo->hasFocus() || mCombo->IsPopupOpen())
        return;
    const bool wasConnected = disconnect(mCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                                         &CameraCombobox::OnComboIndexChanged);
    const int remembered = mCombo->count() > 0 ? mCombo->currentData(Qt::UserRole).toInt() : 0;
    mCombo->clear();
    mCombo->setEnabled(true);

    QList<int> ids = mHideUnconnected ? mCatalog->ConnectedCameras().keys() : mCatalog->AvailableCameras();
    std::sort(ids.begin(), ids.end());
    if (ids.isEmpty()) {
        mCombo->addItem(QStringLiteral("No Devices %1")
                            .arg(mHideUnconnected ? QStringLiteral("Connected") : QStringLiteral("Available")));
        mCombo->setEnabled(false);
        emit CameraChanged(-1);
    } else {
        for (int id : ids)
            mCombo->addItem(QStringLiteral("device[%1]").arg(id), id);
        const int at = ids.indexOf(remembered);
        if (at >= 0) {
            mCombo->setCurrentIndex(at);
            emit CameraChanged(remembered);
        }
    }
    if (wasConnected)
        connect(mCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &CameraCombobox::OnComboIndexChanged, Qt::UniqueConnection);
}
