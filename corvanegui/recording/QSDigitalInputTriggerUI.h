// The digital-input trigger panel of the recording panel: which input
// starts, stops, pauses and unpauses a recording (an SMA input and its edge,
// or the 16-bit parallel input under a mask), and whether digital triggering
// is enabled at all.
//
// It shows the saver's four trigger descriptors and its trigger-enable Bool,
// read in place from the saver's block in shared memory (views, not owned),
// validates the form, shows the result in a status label and publishes every
// change as TriggerChanged / EnabledChanged; it never writes a property. The
// host turns the signals into config requests and calls Update on each
// refresh; the form follows the saver whenever the trial descriptor's change
// counter moved, except a row the user is editing (typing into a mask or
// value field that has not ended its entry since).
//
// A stored code for which a selector has no entry (the either-edge code 2)
// leaves that selector without a current entry and is published as stored,
// so that editing another row never rewrites it.
//
// A mask or value field takes a 16-bit hexadecimal word ("0x" in front or
// not); another entry is refused when it ends, with a word, and the stored
// word shown again (NumberFieldGuard).
//
// The enable box and the status label are created without a parent: the
// host places them in its own layout (EnabledWidget, StatusWidget). GUI
// thread only.
#pragma once

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "QSDigitalInputTrigger.h"

class NumberFieldGuard;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class Ui_QSDigitalInputTriggerUI;
struct VexaBool;

class QSDigitalInputTriggerUI : public QWidget
{
    Q_OBJECT
public:
    // The rows, by the action they trigger.
    enum Action { StartAction = 0, StopAction = 1, PauseAction = 2, UnpauseAction = 3, ActionCount = 4 };

    // Keys of the settings map, in the order of the settings string.
    static const QString PRP_TrigEnabled;
    static const QString PRP_StartTrigInput;
    static const QString PRP_StopTrigInput;
    static const QString PRP_PauseTrigInput;
    static const QString PRP_UnpauseTrigInput;
    static const QString PRP_StartEdge;
    static const QString PRP_StopEdge;
    static const QString PRP_PauseEdge;
    static const QString PRP_UnpauseEdge;
    static const QString PRP_StartMask;
    static const QString PRP_StopMask;
    static const QString PRP_PauseMask;
    static const QString PRP_UnpauseMask;
    static const QString PRP_StartVal;
    static const QString PRP_StopVal;
    static const QString PRP_PauseVal;
    static const QString PRP_UnpauseVal;

    explicit QSDigitalInputTriggerUI(QWidget* parent = nullptr);
    ~QSDigitalInputTriggerUI() override;

    // ---- Binding ----
    void SetTrialDesc(VexaRecordingTrialDescriptor* desc);
    // Action 0 to 3; any other binds nothing.
    void SetTrigger(quint32 guid, int action, QSDigitalTriggerDesc* desc);
    void SetEnabled(quint32 guid, bool checked, VexaBool* prop);
    QCheckBox* EnabledWidget() const;
    QLabel* StatusWidget() const;
    // Follows the saver when the trial descriptor's counter moved.
    void Update();
    void SetStatusColors(QString valid, QString invalid, QString notConfigured);

    // ---- The form ----
    bool FormIsValid() const;
    bool ParallelTriggersAreValid() const;
    bool FormIsSet() const;
    void UpdateForm();
    void PublishForm();
    void SyncToTrigProps();
    bool SyncToTrigProp(QSDigitalTriggerDesc* desc, QComboBox* input, QComboBox* edge, QLineEdit* mask,
                        QLineEdit* value);
    void SetConnected(bool on);
    void SetupUI();
    void SetSMASelectorColumnVisible(bool visible);
    void SetParallelMaskColumnVisible(bool visible);
    void SetParallelCompareColumnVisible(bool visible);
    // The guard of a mask or value field (a 16-bit hexadecimal word).
    NumberFieldGuard* FieldGuard(const QLineEdit* field) const { return mFieldGuards.value(field); }
    QList<NumberFieldGuard*> FieldGuards() const { return mFieldGuards.values(); }

    // ---- Settings ----
    QMap<QString, QVariant> Settings() const;
    // Seventeen fields "<%1>": enabled, four inputs, four edges, four masks,
    // four values.
    QString SettingsStr();
    // Applies exactly seventeen fields and publishes them; false, with
    // nothing changed and nothing emitted, for any other text.
    bool LoadSettingsStr(QString text);

signals:
    void EnabledChanged(quint32 guid, bool isEnabled);
    void TriggerChanged(quint32 guid, int triggeredAction, QSDigitalTriggerDesc trigger);

public slots:
    void OnFormItemChanged();
    void OnEnabledChanged(bool isEnabled);
    void OnStartInputChanged(int currentIdx);
    void OnStopInputChanged(int currentIdx);
    void OnPauseInputChanged(int currentIdx);
    void OnUnpauseInputChanged(int currentIdx);

private:
    // The widgets of one row.
    struct Row
    {
        QComboBox* input;
        QWidget* edgeBox;
        QComboBox* edge;
        QLineEdit* mask;
        QLabel* maskCaption;
        QLineEdit* value;
        QLabel* valueCaption;
    };
    Row RowOf(int action) const;
    // The codes a row stands for: the selector's index, or the bound
    // descriptor's code while the selector has no current entry.
    int InputCode(int action) const;
    int EdgeCode(int action) const;
    bool UsesSma(int action) const;
    bool UsesParallel(int action) const;
    void ShowRowKind(int action, int currentIdx);
    void SetupFieldGuards();
    // The stored mask or value of a row as the field writes it.
    QString StoredText(int action, bool mask) const;

    QPointer<QCheckBox> mEnabledBox;
    QPointer<QLabel> mStatusLabel;
    VexaRecordingTrialDescriptor* mTrialDesc = nullptr;
    quint32 mTrialDescChangeCount = 0;
    QString mValidColor = QStringLiteral("rgb(0,100,0)");
    QString mInvalidColor = QStringLiteral("red");
    QString mNotConfiguredColor = QStringLiteral("orange");
    quint32 mEnableGUID = 0;
    VexaBool* mEnableProp = nullptr;
    quint32 mTrigGUIDs[ActionCount] = {};
    QSDigitalTriggerDesc* mTrigs[ActionCount] = {};
    QMap<const QLineEdit*, NumberFieldGuard*> mFieldGuards;
    // Mask and value fields whose entry has ended (Return or a refusal)
    // and that nothing was typed into since.
    QSet<const QLineEdit*> mEntryEnded;
    Ui_QSDigitalInputTriggerUI* mUi;
};
