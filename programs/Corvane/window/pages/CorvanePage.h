// A page of the main window with a form of its own, set up the first time it
// is shown or something must reach it: until then the window holds only the
// page's empty widget, so that a launch builds and styles no widget of a
// page nobody has seen. What a page needs of the window it asks through
// CorvanePageHost; the window keeps its slots and delegates to the pages.
#pragma once

#include <QList>
#include <QObject>

class CorvaneCore;
class CorvanePage;
class QGroupBox;
class QMenu;
class QSettings;
class QString;
class QWidget;
class VexaNetworkMetrics;
class VexaServer;

class CorvanePageHost
{
public:
    virtual CorvaneCore* PageCore() const = 0;
    virtual VexaServer* PageServer() const = 0;
    virtual QSettings* PageSettings() const = 0;
    virtual unsigned int PageColorScheme() const = 0;
    // Whether the core's recording is stopped (the controls a recording
    // locks start unlocked then).
    virtual bool PageRecordingStopped() const = 0;
    // An error box over the window.
    virtual void ShowPageError(const QString& text) = 0;
    // Gives a page the colour scheme's styles: when it has built its form
    // and when it has made a part the window styles.
    virtual void StylePage(CorvanePage* page) = 0;
    // Gives a box the style of its state (open or closed).
    virtual void StylePageBox(QGroupBox* box, bool expanded) = 0;
    // The window watches the object's mouse presses (and asks the page).
    virtual void WatchPagePresses(QObject* object) = 0;

    // ---- What the network page needs ----
    // The network thread's counters; asked each time, since the record may
    // be replaced.
    virtual VexaNetworkMetrics* PageNetMetrics() const = 0;
    // The data rate as the window's chart shows it, smoothed.
    virtual double PageSmoothedRate() const = 0;
    // Makes the details column at least width wide, the window growing by
    // what it gains.
    virtual void PageWidenDetails(int width) = 0;

    // ---- What the processor configuration page needs ----
    // Gives an embedded panel just made the colour scheme's styles.
    virtual void StylePagePart(QWidget* part) = 0;
    // The panels "-suppress" left out (CorvaneProcConfigPage::Panel bits).
    virtual int PageSuppressedPanels() const = 0;
    // The filter panel's "same type" choice from the settings.
    virtual bool PageSelectSameType() const = 0;
    // ---- What the instruments page needs ----
    // The count of network changes so far; a new count regenerates the tree.
    virtual int PageNetChangeCount() const = 0;
    // Refuses a processor whose software the suite does not support: tells
    // the user why and closes the program.
    virtual void PageRefuseProcessor(const QString& text) = 0;
    // The refresh of the network details page.
    virtual void PageRefreshNetworkDetails() = 0;
    // The refresh of the processor configuration page for a processor.
    virtual void PageUpdateProcPanel(quint8 proc) = 0;
    // The window's widgets that take no input while the processor
    // configuration page is first built.
    virtual QList<QWidget*> PageBlockedWhileBuilding() const = 0;
    // Adds the window's operations on a processor to its context menu.
    virtual void PageAddProcessorActions(QMenu* menu, quint8 proc) = 0;

protected:
    ~CorvanePageHost() = default;
};

class CorvanePage : public QObject
{
    Q_OBJECT
public:
    // widget: the page's empty widget in the window's form, which the page's
    // own form fills.
    CorvanePage(CorvanePageHost* host, QWidget* widget, QObject* parent);

    QWidget* Widget() const { return mWidget; }
    bool IsSetUp() const { return mSetUp; }
    // Builds the form and starts the page, once; later calls do nothing.
    void SetUp();
    // A language change: the form's texts anew, when it is built.
    virtual void Retranslate() = 0;

protected:
    virtual void BuildForm() = 0;
    virtual void Start() {}
    // Moves what the page's box layout holds onto a widget inside a scroll
    // area, which the page then holds alone: where the window is too small
    // for the contents at their natural height the page scrolls, instead of
    // squeezing them (tables that showed no row) or growing the window
    // past the size the user gave it. Returns the contents widget.
    static QWidget* ScrollContents(QWidget* page, const QString& name);

    CorvanePageHost* mHost = nullptr;
    QWidget* mWidget = nullptr;

private:
    bool mSetUp = false;
};
