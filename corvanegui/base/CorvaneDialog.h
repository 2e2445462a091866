// Base of the dialogs that keep settings of their own between openings. The
// owner hands in a settings map by reference: the dialog places itself from
// it when shown and rewrites it with Settings() when closed (accept, reject
// and done end the dialog without touching it). With geometry remembering
// on, the position and size travel in the map too.
#pragma once

#include <QDialog>
#include <QMap>
#include <QString>
#include <QVariant>

class VexaCache;

class CorvaneDialog : public QDialog
{
    Q_OBJECT
public:
    static const QString Key_Pos;   // "Key_DialogPosition"
    static const QString Key_Size;  // "Key_DialogSize"

    // The map must outlive the dialog. Throws CorvaneException for a null cache.
    CorvaneDialog(VexaCache* cache, QMap<QString, QVariant>& settings, QWidget* parent);
    ~CorvaneDialog() override;

    // The settings this dialog wants kept.
    virtual QMap<QString, QVariant> Settings() const = 0;
    // Hook for applying a settings map to the controls; never called by the base.
    virtual void ApplySettings(QMap<QString, QVariant> settings);

    // Places and sizes the dialog from the map: at the parent's position plus
    // (50, 50), or (100, 100) without a parent, at 50 by 50 (the layout's
    // minimum wins); with remembering on, the map's position and size first.
    void LoadSettingsBase(QMap<QString, QVariant> settings);

    VexaCache* Cache() const { return mCache; }
    bool RememberGeometry() const { return mRememberGeometry; }

protected:
    void SetRememberGeometry(bool on) { mRememberGeometry = on; }

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    VexaCache* mCache;
    QMap<QString, QVariant>& mSettingsMap;
    bool mRememberGeometry = false;
};
