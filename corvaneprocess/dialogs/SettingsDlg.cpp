/*
 * Builds rows of controls from setting descriptions and writes a change back as soon as the user
 * makes it. SetContent() keeps a copy of each description by its key and puts that key on the
 * control as a property. When a control changes, CtrlChanged() reads the key from the sender,
 * looks up the description and stores the matching value. The QSettings object is shared with the
 * caller and not owned, so it must stay alive as long as the dialog can be used.
 */
#include "SettingsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

#include <exception>

#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "ui_SettingsDlg.h"

// SetContent() writes this property and CtrlChanged() reads it; it is the only link from a control
// back to its setting.
const char SettingsDlg::KeyProperty[] = "key";

// The form must exist before Connect() and SetContent() reach into it. The descriptions are
// copied, so the caller's map is not needed afterwards.
SettingsDlg::SettingsDlg(VexaCache* cache, QSettings* settings, QMultiMap<QString, SettingDesc>& descriptions,
                         QMap<QString, QVariant>& dialogSettings, QString title, QWidget* parent)
    : CorvaneDialog(cache, dialogSettings, parent), mUi(new Ui_SettingsDlg)
{
    SetupUI();
    Connect();
    SetTitle(title);
    SetContent(settings, descriptions);
}

SettingsDlg::~SettingsDlg()
{
    delete mUi;
}

void SettingsDlg::SetupUI()
{
    mUi->setupUi(this);
}

void SettingsDlg::Connect()
{
    // The unique connection keeps a second call of Connect() from making OnClose() run twice per
    // click.
    connect(mUi->btn_Close, &QPushButton::clicked, this, &SettingsDlg::OnClose, Qt::UniqueConnection);
}

void SettingsDlg::SetTitle(QString title)
{
    mTitle = title;
    setWindowTitle(title);
}

void SettingsDlg::OnClose()
{
    close();
}

void SettingsDlg::SetContent(QSettings* settings, QMultiMap<QString, SettingDesc>& descriptions)
{
    mSettings = settings;
    mDescs.clear();
    QLayout* content = mUi->widget_Main->layout();
    while (QLayoutItem* item = content->takeAt(0))
        delete item;

    const QStringList groups = descriptions.uniqueKeys();
    for (const QString& group : groups) {
        auto* heading = new QLabel(group, mUi->widget_Main);
        heading->setStyleSheet(QStringLiteral("QLabel { font-size: 14px; border: 1px solid; border-radius: 2px; "
                                              "padding-left: 2px; padding-top: 2px; padding-bottom: 2px; "
                                              "padding-right: 3px; }"));
        content->addWidget(heading);
        auto* rows = new QWidget(mUi->widget_Main);
        auto* grid = new QGridLayout(rows);
        grid->setContentsMargins(9, 3, 9, 9);
        content->addWidget(rows);
        int row = 0;
        // A QMultiMap returns the values of one key with the latest inserted first, so the rows of
        // a group appear in the reverse of the order in which the program added them.
        const QList<SettingDesc> descs = descriptions.values(group);
        for (const SettingDesc& desc : descs) {
            // Kept before the checks below, so Desc() also knows descriptions that get no row. If
            // two groups use the same key, the one handled last wins.
            mDescs.insert(desc.mKey, desc);
            // Without a settings object each key counts as missing and is logged.
            if (!mSettings || !mSettings->contains(desc.mKey)) {
                VexaCache::RLog(VexaLogger::LOG_WARNING,
                                QStringLiteral("Could not find [%1] in the list of application settings").arg(desc.mKey),
                                QStringLiteral("void SettingsDlg::SetContent(QSettings *, QMultiMap<QString, SettingDesc> &)"));
                continue;
            }
            const QVariant stored = mSettings->value(desc.mKey);
            QWidget* control = nullptr;
            if (IsSwitch(desc)) {
                auto* box = new QCheckBox;
                box->setChecked(stored.toBool());
                // clicked() comes from the user and not from setChecked(), so filling in the box
                // does not write the setting.
                connect(box, &QCheckBox::clicked, this, &SettingsDlg::CtrlChanged);
                control = box;
            } else if (IsChoice(desc)) {
                auto* combo = new QComboBox;
                combo->addItems(desc.mValueLabels);
                // Set before the signal is connected, so showing the stored value does not write
                // it back. A stored value that is not among the allowed ones gives -1, and the
                // combo box starts with nothing selected.
                combo->setCurrentIndex(desc.mValues.indexOf(stored));
                connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SettingsDlg::CtrlChanged);
                control = combo;
            }
            if (!control)
                continue;
            auto* holder = new QWidget(rows);
            auto* holderLayout = new QVBoxLayout(holder);
            holderLayout->setContentsMargins(0, 0, 0, 0);
            holderLayout->addWidget(control);
            // Without this property CtrlChanged() could not tell which setting the control belongs
            // to.
            control->setProperty(KeyProperty, QVariant(QString::fromLatin1(desc.mKey.toLatin1())));
            grid->addWidget(new QLabel(desc.mLabel, rows), row, 0, Qt::AlignRight);
            grid->addWidget(holder, row, 1, Qt::AlignLeft);
            grid->setColumnStretch(0, 1);
            // Counts only the rows really made, so skipped descriptions leave no gaps in the grid.
            ++row;
        }
    }
}

// Works only as a slot, since it needs the sender; a direct call returns at once.
void SettingsDlg::CtrlChanged()
{
    QObject* from = sender();
    if (!from || !mSettings)
        return;
    const QString key = from->property(KeyProperty).toString();
    // A key that has been removed from the settings since the row was built is not created again.
    if (!mSettings->contains(key))
        return;
    // An unknown key gives an empty description, which is neither switch nor choice, so nothing is
    // stored.
    const SettingDesc desc = mDescs.value(key);
    try {
        if (IsSwitch(desc)) {
            if (auto* box = qobject_cast<QCheckBox*>(from)) {
                mSettings->setValue(key, QVariant(box->isChecked()));
                emit SettingChanged();
            }
        } else if (IsChoice(desc)) {
            auto* combo = qobject_cast<QComboBox*>(from);
            // A label without an allowed value behind it stores nothing.
            if (combo && combo->currentIndex() >= 0 && combo->currentIndex() < desc.mValues.size()) {
                // Labels and values are paired by position: with labels Low, High and values 10,
                // 20, choosing High is index 1 and stores 20.
                mSettings->setValue(key, desc.mValues.at(combo->currentIndex()));
                // Sent after the value is stored, so a receiver that reads the settings sees the
                // new one.
                emit SettingChanged();
            }
        }
    } catch (const std::exception&) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING, tr("Property control was not expected type"),
                        QStringLiteral("void SettingsDlg::CtrlChanged()"), false);
    }
}
