// The applications page: one item per runnable application that the core
// finds beside the main program (its description documents), grouped by
// category; the selected one's description; the launch of the item the user
// activates; the mirror of the core's running applications with its close
// menu; and the camera panel a video application shows, in the page's own
// form. The page starts, stops and signals no process itself: it asks the
// window (LaunchRequested, CloseRequested), which asks the core.
//
// GUI thread only. A list read before the set-up is kept and filled in by
// it; the running table is read from the core at the set-up and on every
// change after it.
#pragma once

#include <QDomDocument>
#include <QList>

#include "CorvanePage.h"

class CamerasWidget;
class QAction;
class QListWidgetItem;
class QPoint;
class Ui_ApplicationsPage;

class CorvaneApplicationsPage : public CorvanePage
{
    Q_OBJECT
public:
    CorvaneApplicationsPage(CorvanePageHost* host, QWidget* widget, QObject* parent);
    ~CorvaneApplicationsPage() override;

    // Null until the page is set up.
    Ui_ApplicationsPage* Form() const { return mUi; }
    // Made with the page (placed at the set-up); null when the camera
    // catalog could not be opened.
    CamerasWidget* Cameras() const { return mCameras; }

    // Reads the core's runnable applications into the list (at the set-up
    // when the page is not set up yet).
    void LoadRunnableApps();
    // The running table anew from the core's running applications; nothing
    // before the set-up, which reads them.
    void UpdateRunningApps();
    // The periodic refresh: the camera panel.
    void Update();
    // Shows the description of an item of the list.
    void ShowDescription(QListWidgetItem* item);
    void ShowDescription(int row);
    // Asks for the launch of the selected application.
    void RequestLaunchOfSelected();
    // Asks for the close of the selected row's application.
    void RequestCloseOfSelected();
    void ShowRunningContextMenu(const QPoint& clickPoint);
    void ShowRunningDetails();
    void ShowDesktops();
    void OnAppSpacesToViewChanged(int index);
    void Retranslate() override;
    // The colour scheme's styles (the page set up).
    void ApplyStyle();

signals:
    void LaunchRequested(const QString& name, const QString& binPath);
    void CloseRequested(quint16 appID);
    void TrackToggled(bool track);
    void DelayedStartToggled(bool delayed);

protected:
    void BuildForm() override;
    void Start() override;

private:
    void FillList(const QList<QDomDocument>& apps);
    // The list's cells and width from the names it holds.
    void FitListToNames();

    Ui_ApplicationsPage* mUi = nullptr;
    CamerasWidget* mCameras = nullptr;
    // The running table's "Close This App".
    QAction* mCloseAction = nullptr;
    // The list read before the set-up.
    QList<QDomDocument> mPendingApps;
    bool mAppsPending = false;
};
