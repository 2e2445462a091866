// The recording page: the recording panel bound to the core's main saver,
// the tree of the signals it records and the cameras to record, in the
// page's own form. The panel and the tree are made on their first refresh
// after the set-up, as before; the window wires the panel to its tray,
// notifications and lock when the page reports it made (PanelMade).
//
// GUI thread only. The panel and the tree reach the saver's properties
// through shared memory and config requests.
#pragma once

#include <QString>

#include "CorvanePage.h"

class CamerasWidget;
class CorvaneFileSaveManager;
class FileSaveUI;
class Ui_RecordingPage;
class VexaSignalSelectionTree;

class CorvaneRecordingPage : public CorvanePage
{
    Q_OBJECT
public:
    CorvaneRecordingPage(CorvanePageHost* host, QWidget* widget, CorvaneFileSaveManager* saves, QObject* parent);
    ~CorvaneRecordingPage() override;

    // Null until the page is set up.
    Ui_RecordingPage* Form() const { return mUi; }
    FileSaveUI* Panel() const { return mPanel; }
    VexaSignalSelectionTree* SignalTree() const { return mSigTree; }
    CamerasWidget* Cameras() const { return mCameras; }

    // Refreshes the page while it shows (always with force, which sets it up).
    void Update(bool force);
    void UpdatePanel();
    void UpdateSignalTree();
    void InitPanel();
    void InitSignalTree();
    // The first showing: the signal tree gets its stored width of pagesWidth.
    void OnShown(int pagesWidth);
    // The signal tree's width as the settings keep it: the splitter's, or
    // the stored one while the page is not set up.
    int SignalTreeWidth() const;
    // Binds the signal tree to a saver's selection.
    void BindSaver(const QString& uuid);
    void OnSelectionPropsChanged();
    // The selection is locked while a recording is not stopped.
    void SetSelectionEnabled(bool enabled);
    void Retranslate() override;

signals:
    void PanelMade(FileSaveUI* panel);
    void SignalTreeRegenRequired();
    void SignalSelectionChanged();

protected:
    void BuildForm() override;
    void Start() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int StoredSignalTreeWidth() const;
    // The saver block's change counter for the tree's copies; null unknown.
    const quint32* SaverBlockCounter(const QString& uuid) const;

    CorvaneFileSaveManager* mSaves = nullptr;
    Ui_RecordingPage* mUi = nullptr;
    FileSaveUI* mPanel = nullptr;
    bool mPanelInitTried = false;
    VexaSignalSelectionTree* mSigTree = nullptr;
    bool mSigTreeInitTried = false;
    CamerasWidget* mCameras = nullptr;
    bool mShown = false;
};
