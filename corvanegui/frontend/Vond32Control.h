// The main program's page for a wireless 32-channel front end: the
// transceiver, its optical link and the implant, and one button that
// switches the link on or off. One Vond32Monitor per front-end address ever
// shown is kept (and owned) by the page; a 100 ms timer keeps every
// monitor's stream state current whether or not the page is visible, and
// the host's Update() writes the values of the current front end's monitor.
//
// GUI thread only.
#pragma once

#include "QSFrontEndControl.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>

class QLabel;
class QPushButton;
class Ui_Vond32Control;
class Vond32Monitor;

class Vond32Control : public QSFrontEndControl
{
    Q_OBJECT
public:
    static constexpr int RefreshMs = 100;

    Vond32Control(VexaCache* cache, QWidget* parent, QString serial, QMap<QString, QVariant> settings);
    ~Vond32Control() override;

    // Selects the front end shown; true when the page shows it. An address
    // shown before keeps its monitor and is shown again.
    bool SetFeAddr(quint32 address);
    void UpdateUI();
    void SetTitle(QString serial);
    void Clear();
    void SetupUI();

    quint32 CurrentAddress() const { return mCurrentAddr; }
    int MonitorCount() const { return mMonitors.size(); }
    Vond32Monitor* Monitor(quint32 address) const { return mMonitors.value(address); }
    // The form's widgets, for the host's styling and for tests.
    QLabel* Label(const char* objectName) const;
    QLabel* Title() const;
    QPushButton* OnOffButton() const;

    using CorvaneWidget::Update;

public slots:
    bool Update(bool force) override;
    void UpdateMonitors();
    void HandleOnOffBtnClick();

private:
    QTimer mTimer;
    quint32 mCurrentAddr = 0;
    QString mSerial;
    QHash<quint32, Vond32Monitor*> mMonitors;
    // Front ends whose monitor could not be made: asked again at every
    // refresh of the page, they logged the same two lines twice a second.
    QSet<quint32> mRefused;
    std::unique_ptr<Ui_Vond32Control> mUi;
};
