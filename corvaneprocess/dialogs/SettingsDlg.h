// The settings dialog: one labelled control per setting description, grouped
// under headings in ascending order of the group names, each change written
// into the program's QSettings the moment it is made (no Apply, no Cancel)
// and announced by SettingChanged(). A "bool" setting gets a check box; a
// setting whose type name contains "int" with two or more allowed values a
// combo box of their labels; anything else gets no row. A description whose
// key the settings do not hold gets no row and one warning in the log.
#pragma once

#include <QMap>
#include <QMultiMap>
#include <QString>
#include <QVariant>

#include "CorvaneDialog.h"
#include "SettingDesc.h"

class QSettings;
class Ui_SettingsDlg;

class SettingsDlg : public CorvaneDialog
{
    Q_OBJECT
public:
    // Throws CorvaneException for a null cache (from the base).
    SettingsDlg(VexaCache* cache, QSettings* settings, QMultiMap<QString, SettingDesc>& descriptions,
                QMap<QString, QVariant>& dialogSettings, QString title, QWidget* parent = nullptr);
    ~SettingsDlg() override;

    void SetContent(QSettings* settings, QMultiMap<QString, SettingDesc>& descriptions);
    void SetTitle(QString title);
    QString Title() const { return mTitle; }
    void SetupUI();
    void Connect();
    QMap<QString, QVariant> Settings() const override { return QMap<QString, QVariant>(); }

    // The description shown for a key; an empty one when none is.
    SettingDesc Desc(QString key) const { return mDescs.value(key); }

    // The property each control carries: its description's key.
    static const char KeyProperty[];

signals:
    void SettingChanged();

public slots:
    void OnClose();
    void CtrlChanged();

private:
    static bool IsSwitch(const SettingDesc& desc) { return desc.mTypeName == QLatin1String("bool"); }
    static bool IsChoice(const SettingDesc& desc)
    {
        return desc.mTypeName.contains(QLatin1String("int")) && desc.mValues.size() >= 2;
    }

    QString mTitle;
    QSettings* mSettings = nullptr;
    QMap<QString, SettingDesc> mDescs;
    Ui_SettingsDlg* mUi;
};
