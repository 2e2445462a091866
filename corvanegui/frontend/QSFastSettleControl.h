// The fast-settle panel of one processor: a tree with one row per
// fast-settle-capable front end (one property control per fast-settle
// property), under a first row "All" whose widgets show what the front ends
// have in common and set them all at once through the front ends' own
// controls. Below the tree sits the custom stimulation-location editor.
//
// The panel never sends a request itself: the property controls send, and
// show a value only once the instrument has acknowledged it; each then
// emits PropertyChanged, on which the "All" row and the editor refresh.
//
// GUI thread only. The front ends are found once, at construction, which
// throws CorvaneException when the processor is unknown or has no front end
// with fast settle. The build is in QSFastSettleControl.cpp, the "All" row,
// its tool tips and the help buttons in QSFastSettleControlGlobal.cpp.
#pragma once

#include <QVector>

#include "CorvaneControl.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class CorvaneVexaPropertyControl;
class CustomFastSettleControl;
class NumberFieldGuard;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class Ui_QSFastSettleControl;
struct VexaModuleDesc;

class QSFastSettleControl : public CorvaneControl
{
    Q_OBJECT
public:
    static const QString MultiOption;  // " - "

    // The tree's columns.
    enum Column
    {
        ColName = 0, ColGap1, ColSource, ColType, ColDuration, ColGap2, ColStim, ColStimDuration, ColGap3,
        ColAuto, ColManual, ColumnCount
    };

    QSFastSettleControl(VexaCache* cache, quint8 proc, QWidget* parent, QMap<QString, QVariant> settings);
    ~QSFastSettleControl() override;

    // The fast-settle-capable module labels and their short model names.
    static const QList<QPair<QString, QString>>& FrontEndModels();
    // The version gate: false when the label needs a newer module than
    // hardware hw, firmware fw.
    static bool PassesVersionGate(const QString& label, int hw, int fw);

    QWidget* TitleBar() const;
    QWidget* DigitalTriggerTitle() const;
    QWidget* StimTriggerTitle() const;
    QWidget* OtherTriggerTitle() const;
    QList<QPushButton*> HelpButtons() const;
    QTreeWidget* Tree() const;
    QTreeWidget* TreeCustom() const;
    CustomFastSettleControl* CustomEditor() const { return mCustomFastSettle; }
    QMap<quint8, QString> FsFrontEnds() const { return mFsFrontEnds; }

    // The "All" row's widgets.
    QComboBox* GlobalSourceCombo() const { return mGDigTrigChanCombo; }
    QComboBox* GlobalTypeCombo() const { return mGDigTrigTypeCombo; }
    QLineEdit* GlobalDurationEdit() const { return mGDigTrigDurEdit; }
    QComboBox* GlobalStimCombo() const { return mGStimTrigLocCombo; }
    QLineEdit* GlobalStimDurationEdit() const { return mGStimDurEdit; }
    // The guards of the two duration fields (digital, stimulation).
    NumberFieldGuard* GlobalDurationGuard() const { return mGlobalFields[0].guard; }
    NumberFieldGuard* GlobalStimDurationGuard() const { return mGlobalFields[1].guard; }
    QCheckBox* GlobalAutoCheck() const { return mGAutoTrigCheck; }
    QPushButton* GlobalManualButton() const { return mGManTrigButton; }
    int DurationToolTipMode() const { return mDurToolTipMode; }

    // The per-front-end controls, in row order.
    QList<CorvaneVexaPropertyControl*> SourceCtrls() const { return mSourceCtrls; }
    QList<CorvaneVexaPropertyControl*> TypeCtrls() const { return mTypeCtrls; }
    QList<CorvaneVexaPropertyControl*> DurationCtrls() const { return mDurationCtrls; }
    QList<CorvaneVexaPropertyControl*> StimCtrls() const { return mStimCtrls; }
    QList<CorvaneVexaPropertyControl*> StimDurationCtrls() const { return mStimDurationCtrls; }
    QList<CorvaneVexaPropertyControl*> AtLimitCtrls() const { return mAtLimitCtrls; }
    QList<CorvaneVexaPropertyControl*> TriggerCtrls() const { return mTriggerCtrls; }

    using CorvaneWidget::Update;

public slots:
    bool Update(bool force) override;
    void HandlePropChng(quint32 propertyGUID, CorvaneVexaPropertyControl* pControl);

    void OnGDigTrigChanCurrIdxChng();
    void OnGDigTrigTypeCurrIdxChng();
    void OnGDigTrigDurTextEdited();
    void OnGDigTrigDurReturnPressed();
    void OnGStimTrigLocCurrIdxChng();
    void OnGStimDurTextEdited();
    void OnGStimTrigDurReturnPressed();
    void OnGManTrigClicked();
    void OnGAutoTrigChanged(int state);
    void ShowDurationToolTip();
    void OnTrigHelpClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetupUI();
    void SetupGlobalRow();
    void LayoutColumns();
    void Connect();
    bool InitFrontEndCtrls();
    bool AddCtrlsForFrontEnd(const VexaModuleDesc* desc);
    void UpdateCustomFastSettleLocation();
    void UpdateGlobalCtrls();
    static QWidget* NewContainer(QWidget* widget);
    // Fixes a cell widget at the size given, widened to what it needs.
    static void FixCellSize(QWidget* cell, QSize size);
    // Per column, the width its cell widgets need.
    QVector<int> ColumnNeeds() const;
    // The names' font shrunk until the longest fits its column.
    void FitNames();

    void FillGlobalChoice(QComboBox* combo, const QStringList& gathered);
    void ApplyChoice(QComboBox* combo, const QList<CorvaneVexaPropertyControl*>& ctrls);
    // A duration field of the "All" row: it takes a number every front end
    // accepts, sends it as the user's entry through the front ends' own
    // controls and says which of them did not take it.
    struct GlobalField
    {
        QLineEdit* edit = nullptr;
        const QList<CorvaneVexaPropertyControl*>* ctrls = nullptr;
        NumberFieldGuard* guard = nullptr;
        QList<CorvaneVexaPropertyControl*> waiting;  // sent, no answer yet
        QStringList failed;                          // front ends that did not take it
        QString requested;
    };
    void SetupGlobalField(GlobalField& f, QLineEdit* edit, const QList<CorvaneVexaPropertyControl*>* ctrls);
    // The field from its front ends: their common value (or nothing) and
    // the range they all take.
    void UpdateGlobalField(GlobalField& f);
    void OnFrontEndRequestEnded(CorvaneVexaPropertyControl* ctrl, bool answered, bool taken);
    QString FrontEndName(const QList<CorvaneVexaPropertyControl*>& ctrls, CorvaneVexaPropertyControl* ctrl) const;
    void DurationEdited(GlobalField& f, int mode);
    void DurationEntered(GlobalField& f);
    void SetAutoConnected(bool on);

    quint8 mProcId;
    QList<CorvaneVexaPropertyControl*> mSourceCtrls;
    QList<CorvaneVexaPropertyControl*> mTypeCtrls;
    QList<CorvaneVexaPropertyControl*> mDurationCtrls;
    QList<CorvaneVexaPropertyControl*> mStimCtrls;
    QList<CorvaneVexaPropertyControl*> mStimDurationCtrls;
    QList<CorvaneVexaPropertyControl*> mAtLimitCtrls;
    QList<CorvaneVexaPropertyControl*> mTriggerCtrls;
    QMap<quint8, QString> mFsFrontEnds;
    CustomFastSettleControl* mCustomFastSettle = nullptr;

    QComboBox* mGDigTrigChanCombo;
    QComboBox* mGDigTrigTypeCombo;
    QLineEdit* mGDigTrigDurEdit;
    QComboBox* mGStimTrigLocCombo;
    QLineEdit* mGStimDurEdit;
    QCheckBox* mGAutoTrigCheck;
    QPushButton* mGManTrigButton;
    QTimer* mToolTipTimer;
    int mDurToolTipMode = 0;
    GlobalField mGlobalFields[2];

    std::unique_ptr<Ui_QSFastSettleControl> mUi;
};
