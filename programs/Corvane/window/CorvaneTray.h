// The main window's system-tray icon behind a small interface, so that the
// recording status it mirrors can be read back in tests: the program uses
// the real tray (CorvaneQtTray over QSystemTrayIcon); a test installs a
// factory that hands out a stand-in which records what was shown.
// GUI thread only.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class CorvaneTray
{
public:
    virtual ~CorvaneTray();

    // The icon by its resource path (empty: no icon).
    virtual void SetIcon(const QString& path) = 0;
    virtual void SetToolTip(const QString& text) = 0;
    virtual void ShowMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                             int msec) = 0;
    virtual void SetVisible(bool visible) = 0;

    // A new tray for the window (its owner is the caller): the installed
    // factory's, else a CorvaneQtTray parented to owner.
    using Factory = std::function<CorvaneTray*(QObject* owner)>;
    static CorvaneTray* Create(QObject* owner);
    // Installs a factory (an empty one restores the real tray); returns the
    // one before.
    static Factory SetFactory(Factory factory);
};

// The real tray icon.
class CorvaneQtTray : public CorvaneTray
{
public:
    explicit CorvaneQtTray(QObject* owner);
    ~CorvaneQtTray() override;
    void SetIcon(const QString& path) override;
    void SetToolTip(const QString& text) override;
    void ShowMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                     int msec) override;
    void SetVisible(bool visible) override;

private:
    QSystemTrayIcon* mIcon;
};
