// The live view's camera chooser: the label "Camera:" and a combo box
// listing the cameras by id ("device[<id>]"), the connected ones or every
// available one. A refresh keeps the current camera and announces it again
// through CameraChanged, or -1 when none is listed; it leaves the list alone
// while the user has it open or focused. GUI thread only.
#pragma once

#include <QWidget>

class CameraCatalog;
class CustomCombo;
class Ui_CameraCombobox;

class CameraCombobox : public QWidget
{
    Q_OBJECT
public:
    // Throws CorvaneException when the catalog can be neither attached nor
    // created.
    explicit CameraCombobox(QWidget* parent = nullptr);
    ~CameraCombobox() override;

    void Update();
    void HideUnconnected(bool hide);

    CustomCombo* Combo() const { return mCombo; }

signals:
    void CameraChanged(int deviceID);

protected slots:
    void OnComboIndexChanged(int index);

private:
    CameraCatalog* mCatalog = nullptr;
    bool mHideUnconnected = true;
    CustomCombo* mCombo = nullptr;
    Ui_CameraCombobox* mUi = nullptr;
};
