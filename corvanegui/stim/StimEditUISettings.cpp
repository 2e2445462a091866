// The pattern editor's frame: its settings, the tool bar that shows and
// hides the form and the preview, the dial column placed by the panel's
// height, and playing on the space bar.
#include "StimEditUI.h"

#include "CorvaneStyles.h"
#include "StimEditView.h"
#include "StimPlayer.h"
#include "VexaLogger.h"
#include "ui_StimEditUI.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpacerItem>

namespace {

// From this height of the parameter area on, the dial sits below the form.
constexpr int DialBelowFromPx = 655;
// The least size of the knob below the form (beside it, the form's size).
constexpr int DialLeastBelowPx = 48;

const QString FilterWhere = QStringLiteral("virtual bool StimEditUI::eventFilter(QObject *, QEvent *)");

} // namespace

// ---- Settings ----

QMap<QString, QVariant> StimEditUI::Settings() const
{
    QMap<QString, QVariant> settings;
    // The tool bar's choices last one session only.
    settings.insert(KEY_ParamFormVis, true);
    settings.insert(KEY_GLViewVis, true);
    settings.insert(KEY_ParamDialVis, mUi->checkBox_ParamDialToggle->isChecked());
    settings.insert(KEY_ParamDialIncr, mDialIncrement);
    settings.insert(KEY_DisableStimOnStop, mUi->checkBox_CloseStimOnStop->isChecked());
    const QList<QPair<QString, QLineEdit*>> ranges{
        {KEY_FrqRangeIdx, mUi->lineEdit_FreqHz},         {KEY_LenRangeIdx, mUi->lineEdit_BurstLen},
        {KEY_OfstRangeIdx, mUi->lineEdit_RizavOffset},   {KEY_Amp1RangeIdx, mUi->lineEdit_RizavPh1Amp},
        {KEY_Len1RangeIdx, mUi->lineEdit_RizavPh1Len},   {KEY_Amp2RangeIdx, mUi->lineEdit_RizavPh2Amp},
        {KEY_Len2RangeIdx, mUi->lineEdit_RizavPh2Len},   {KEY_IpiRangeIdx, mUi->lineEdit_RizavIPI}};
    for (const auto& range : ranges)
        settings.insert(range.first, range.second->property(PRP_RangeIdx).toInt());
    const QMap<QString, QVariant> preview = mPreview->Settings();
    for (auto s = preview.cbegin(); s != preview.cend(); ++s)
        settings.insert(s.key(), s.value());
    if (mCmdEditorOpened)
        for (auto s = mCmdEditorSettings.cbegin(); s != mCmdEditorSettings.cend(); ++s)
            settings.insert(s.key(), s.value());
    return settings;
}

void StimEditUI::LoadSettings(QMap<QString, QVariant> settings)
{
    if (!settings.isEmpty()) {
        mFormVisible = settings.value(KEY_ParamFormVis, true).toBool();
        mPreviewVisible = settings.value(KEY_GLViewVis, true).toBool();
        mDisableStimOnStop = settings.value(KEY_DisableStimOnStop, true).toBool();
        mUi->checkBox_ParamDialToggle->hide();
        mUi->checkBox_ParamDialToggle->setChecked(true);
        mUi->widget_DialAndStartStop->show();
        mDialIncrement = settings.value(KEY_ParamDialIncr, 1).toInt();
        if (mDialIncrement <= 0)
            mDialIncrement = 1;
    }
    mPlayer->SetDisableStimOnStop(mDisableStimOnStop);
}

// ---- Tool bar, show and hide ----

QWidget* StimEditUI::Toolbar()
{
    auto* bar = new QWidget();
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* preview = new QPushButton(QString(), bar);
    preview->setIcon(QIcon(QStringLiteral(":/corvane_global/gfx-stim-view-button.png")));
    preview->setStyleSheet(CorvaneStyles::PushButton() + QStringLiteral(" QPushButton { padding 0px; }"));
    connect(preview, &QPushButton::clicked, this, &StimEditUI::ToggleGLViewVisibility);
    auto* form = new QPushButton(QString(), bar);
    form->setIcon(QIcon(QStringLiteral(":/corvane_global/list40.png")));
    form->setStyleSheet(CorvaneStyles::PushButton());
    connect(form, &QPushButton::clicked, this, &StimEditUI::ToggleParamFormVisiblity);
    layout->addWidget(preview, 0);
    layout->addWidget(form, 0);
    return bar;
}

void StimEditUI::SetParamFormVisiblity(bool show)
{
    mUi->groupBox_StimParameters->setVisible(show && !mItems.isEmpty());
    if (QLayout* layout = mUi->widget_StimParamsForm->layout())
        for (int i = 0; i < layout->count(); ++i)
            if (QSpacerItem* spacer = layout->itemAt(i)->spacerItem()) {
                spacer->changeSize(10, 0, QSizePolicy::Fixed, QSizePolicy::Expanding);
                layout->invalidate();
                break;
            }
    mFormVisible = show;
}

void StimEditUI::SetGLViewVisibility(bool show)
{
    mUi->widget_StimGlPanel->setVisible(show && !mItems.isEmpty());
    mPreviewVisible = show;
}

void StimEditUI::ToggleParamFormVisiblity()
{
    SetParamFormVisiblity(!mFormVisible);
}

void StimEditUI::ToggleGLViewVisibility()
{
    SetGLViewVisibility(!mPreviewVisible);
}

// ---- Layout by height ----

void StimEditUI::UpdateCtrlLayout()
{
    const int h = mUi->widget_StimParams->height();
    auto* row = static_cast<QBoxLayout*>(mUi->widget_StimParamsIn->layout());
    auto* column = static_cast<QBoxLayout*>(mUi->widget_StimParams->layout());
    QWidget* const dial = mUi->widget_DialAndStartStop;
    mUi->line_ParamDialSepH->setVisible(h < DialBelowFromPx);
    mUi->line_ParamDialSepV->setVisible(h >= DialBelowFromPx);
    const bool below = column->indexOf(dial) >= 0;
    // Below the form the column would need more than the threshold: its
    // least height must not count, or the panel could never shrink back.
    // Nor may the dial's height follow its width there: a column holding
    // such an item squeezes the form's rows into each other.
    QSizePolicy knob = mUi->dial_ParamEdit->sizePolicy();
    // There the knob itself gives way when the column is short, rather than
    // being cut off by the controls below it.
    if (h >= DialBelowFromPx && !below) {
        row->removeWidget(dial);
        column->insertWidget(2, dial, 2);
        dial->setMinimumHeight(1);
        knob.setHeightForWidth(false);
        mUi->dial_ParamEdit->setSizePolicy(knob);
        mUi->dial_ParamEdit->setMinimumSize(DialLeastBelowPx, DialLeastBelowPx);
    } else if (h < DialBelowFromPx && below) {
        column->removeWidget(dial);
        row->insertWidget(2, dial, 0);
        dial->setMinimumHeight(0);
        knob.setHeightForWidth(true);
        mUi->dial_ParamEdit->setSizePolicy(knob);
        mUi->dial_ParamEdit->setMinimumSize(mUi->dial_ParamEdit->maximumSize());
    }
    SetMessageLines(column->indexOf(dial) >= 0);
}

void StimEditUI::resizeEvent(QResizeEvent* event)
{
    UpdateCtrlLayout();
    QWidget::resizeEvent(event);
}

// ---- Keys ----

void StimEditUI::keyPressEvent(QKeyEvent*)
{
    // Nothing goes on to the parent. The space bar has played already: every
    // key press that reaches the panel passed its own event filter first,
    // and a second play would report a refused play twice.
}

bool StimEditUI::eventFilter(QObject* object, QEvent* event)
{
    bool played = false;
    if (mStimOnSpaceBar && event->type() == QEvent::KeyPress) {
        if (auto* key = dynamic_cast<QKeyEvent*>(event)) {
            if (key->key() == Qt::Key_Space) {
                PlayStim();
                played = true;
            }
        } else {
            VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING, QStringLiteral("Failed to cast QEvent as QKeyEvent"),
                            FilterWhere, false);
        }
    }
    if (!mWatchedFields.contains(object))
        return false;
    auto* field = qobject_cast<QLineEdit*>(object);
    if (played) {
        // The space still reaches the field; the ones before it go.
        if (field)
            field->setText(field->text().remove(QLatin1Char(' ')));
        else
            VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING, QStringLiteral("Failed to cast pObj as QLineEdit"),
                            FilterWhere, false);
    }
    if (event->type() == QEvent::FocusIn && field != mDialTarget)
        SetDialTarget(field);
    return false;
}
