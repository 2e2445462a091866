// The main program's camera list panel. It lists the cameras that the
// shared camera catalog marks available and lets the user search for
// cameras, connect and disconnect each, choose a camera's capture size,
// rename it, choose the frame rate of capture and recording and mark the
// cameras to be recorded. It never touches a camera: it writes requests
// into the catalog and emits signals that its host connects to the camera
// manager and recorder, and learns the outcome from the catalog each time
// the host calls Update (the panel never refreshes by itself).
//
// Two styles: a table (the applications page: id, connected, size combo,
// editable description, connect button, and under it the cameras that run
// slower than the rate chosen, at their own rate) and a tree (the recording
// page: one line per camera with its record check box).
//
// Table rows carry their camera: text items hold the id plus one as
// Qt::UserRole data, the size combo, check box and connect button the id as
// their "deviceID" property. A row whose camera changed while the number of
// rows stayed the same is rebuilt, so that its widgets act on the camera
// they show.
//
// The camera errors that the manager reports are shown through the process's
// prompt (CorvanePrompt). GUI thread only.
#pragma once

#include "CameraCatalog.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;
class QTreeWidgetItem;
class Ui_CamerasWidget;

class CamerasWidget : public QWidget
{
    Q_OBJECT
public:
    enum ViewStyle { Tree = 0, Table = 1 };

    // Milliseconds since some fixed start; a test sets its own.
    using Clock = std::function<qint64()>;

    static constexpr qint64 SearchBlockMs = 30000;

    // Throws CorvaneException when the catalog can be neither attached nor
    // created.
    explicit CamerasWidget(ViewStyle style, QWidget* parent = nullptr);
    ~CamerasWidget() override;

    void Update();
    void SetHasCheckboxes(bool hasCheckboxes);
    void SetTitleVisible(bool visible);
    void SetUpdateVisible(bool visible);
    void SetConnectButtonTest(QPushButton* button, CameraConnectionState state);
    // Width "x" height; 0 x 0 for anything else.
    static CameraResolution getResolutionFromText(QString text);

    // The clock of the search blocking and list changes; null restores the
    // panel's own.
    void SetClock(Clock clock);
    CameraCatalog* Catalog() const { return mCatalog; }

signals:
    void CamUpdateRequested();
    void CamToggleRequested(int deviceID);
    void CamSelectedFpsChanged(int newFps);
    void CamSelectedFormatChanged(QString newFormat);

public slots:
    void OnUpdateClicked();
    void OnResolutionChanged(QString text);
    void OnToggleClicked();
    void OnTableCheckboxChanged(bool isChecked);
    void OnTreeItemChanged(QTreeWidgetItem* itm, int col);
    void OnTableCellChanged(int row, int col);
    void OnSearchStarted();
    void OnSearchUpdated(int searchCnt);
    void OnSearchEnded();
    void OnCameraInitError(int deviceID, QStringList errs);
    void OnCameraReadFrameError(int deviceID);

protected:
    void Setup();
    void UpdateTable();
    void UpdateTree();

private slots:
    void SelectedFpsChanged(QString text);
    void VideoFormatChanged(int index);

private:
    qint64 Now() const;
    // The "deviceID" property of the sender; false when it has none.
    bool SenderDeviceId(int* id) const;
    void Refresh();
    // The row's camera as its first text item carries it; -1 without one.
    int RowCamera(int row) const;
    void SetTableCell(int row, int col, int id, const QString& text);
    void SetResolutionCombo(int row, int col, int id, const CameraSupportedResolution& supported);
    void SetConnectButton(int row, int col, int id);
    // Under the table: each connected camera that takes its frames slower
    // than the rate chosen (its device cannot run as fast), with its rate.
    void ShowRealRates(const QList<int>& ids);

    qint64 mClockStart = 0;
    Clock mClock;
    bool mSearching = false;
    qint64 mSearchStart = 0;
    qint64 mListChangeTime = 0;
    CameraCatalog* mCatalog = nullptr;
    bool mHasCheckboxes = false;
    const ViewStyle mStyle;
    Ui_CamerasWidget* mUi = nullptr;
};
