// The pattern editor panel: construction, set-up, connections, items and
// the preview's selection, the pattern kind and defaults, and the update
// step. The checks and playing are in StimEditUIPlay.cpp, the form's set-up
// and synchronisation in StimEditUIForm.cpp.
#include "StimEditUI.h"

#include "CorvaneException.h"
#include "RizavPattern.h"
#include "StimCmdEditUI.h"
#include "StimEditGL.h"
#include "StimEditView.h"
#include "StimHardwareBrowser.h"
#include "StimPatternBank.h"
#include "StimPlayer.h"
#include "StimStepUI.h"
#include "StimTypes.h"
#include "VexaLogger.h"
#include "ui_StimEditUI.h"

#include <QButtonGroup>
#include <QMap>
#include <QScrollArea>
#include <QSpacerItem>

#include <algorithm>

namespace {

const QString ConstructorWhere =
    QStringLiteral("StimEditUI::StimEditUI(VexaCache *, StimPatternBank *, StimScore *, StimPlayer *, QList<StimItem>, "
                   "bool, QWidget *, QMap<QString, QVariant>)");

// A range option group: three labels, dial maxima and range steps.
void SetRangeOptions(QVariant* group, const QStringList& labels, const QList<float>& values, const QList<int>& steps)
{
    // QVariant has no built-in form for QList<float> or QList<int>, so the numbers are copied into
    // QVariantLists. The caller's array needs room for three entries, and index i of labels,
    // maxima and steps describes the same range.
    QVariantList v, s;
    for (float value : values)
        v << value;
    for (int step : steps)
        s << step;
    group[0] = labels;
    group[1] = v;
    group[2] = s;
}

// The padding the dial title's style sheet gives it on each side.
constexpr int TitlePaddingPx = 6;
// Lines the message line's place asks for: those of the form's longest
// messages (a refusal, a limit), read whole without scrolling, while the dial
// sits beside the form; those of the empty message while it sits below, so
// that the dial keeps its room in a tall panel (the place then takes the
// column's height left above the dial).
constexpr int MessageLinesBesideDial = 4;
constexpr int MessageLinesAboveDial = 2;

// The message line's place: its size asks for so many lines whatever the
// message, so that no text changes the form's layout.
class MessageScroll : public QScrollArea
{
public:
    MessageScroll(QWidget* parent, int height) : QScrollArea(parent), mHeight(height) {}
    // The width hint is 0, so a long message cannot ask the column for more width.
    QSize sizeHint() const override { return QSize(0, mHeight); }
    QSize minimumSizeHint() const override { return QSize(0, mHeight); }
    void SetHeight(int height)
    {
        // An unchanged height returns early and so starts no new layout pass.
        if (height == mHeight)
            return;
        mHeight = height;
        // The parent layout caches size hints. Without this call it would go on using the old
        // height.
        updateGeometry();
    }

private:
    int mHeight;
};

} // namespace

const QString StimEditUI::PRP_HiddenVal = QStringLiteral("PRP_HiddenFieldValue");
// The keys below are plain C strings because QObject::property() takes its name that way, as
// FixDialTitleWidth does with this one.
const char* const StimEditUI::PRP_FieldName = "PRP_ParamFieldName";
const char* const StimEditUI::PRP_RangeLbls = "PRP_ParamRangeOptionLabels";
const char* const StimEditUI::PRP_RangeVals = "PRP_ParamRangeOptionValues";
const char* const StimEditUI::PRP_RangeStps = "PRP_ParamRangeOptionSteps";
const char* const StimEditUI::PRP_RangeIdx = "PRP_CurrentParamRange";
const char* const StimEditUI::PRP_RangIsSym = "PRP_ParamRangeIsSymmetric";
const char* const StimEditUI::PRP_IsStimAmp = "PRP_ValueIsStimAmplitude";
const char* const StimEditUI::PRP_ValPrec = "PRP_DecimalPointsInValue";
const char* const StimEditUI::PRP_SclFld2Dial = "PRP_DialScaleFactor";
const char* const StimEditUI::PRP_IncrIdx = "PRP_IncrementButtonIdx";

const QString StimEditUI::KEY_ParamFormVis = QStringLiteral("KEY_PatternFormVisible");
const QString StimEditUI::KEY_GLViewVis = QStringLiteral("KEY_GLViewVisible");
const QString StimEditUI::KEY_ParamDialVis = QStringLiteral("KEY_ParamDialVisible");
const QString StimEditUI::KEY_ParamDialIncr = QStringLiteral("KEY_ParamDialIncrement");
const QString StimEditUI::KEY_FrqRangeIdx = QStringLiteral("KEY_FrequencyRangeLimitsIdx");
const QString StimEditUI::KEY_LenRangeIdx = QStringLiteral("KEY_BurstLengthRangeLimitsIdx");
const QString StimEditUI::KEY_OfstRangeIdx = QStringLiteral("KEY_OffsetRangeLimitsIdx");
const QString StimEditUI::KEY_Amp1RangeIdx = QStringLiteral("KEY_Phase1AmpRangeLimitsIdx");
const QString StimEditUI::KEY_Len1RangeIdx = QStringLiteral("KEY_Phase1LenRangeLimitsIdx");
const QString StimEditUI::KEY_Amp2RangeIdx = QStringLiteral("KEY_Phase2AmpRangeLimitsIdx");
const QString StimEditUI::KEY_Len2RangeIdx = QStringLiteral("KEY_Phase2LenRangeLimitsIdx");
const QString StimEditUI::KEY_IpiRangeIdx = QStringLiteral("KEY_IPIRangeLimitsIdx");
const QString StimEditUI::KEY_DisableStimOnStop = QStringLiteral("KEY_DisableStimOnStop");

// The order matters. The pointers are checked before anything uses them, and LoadSettings runs
// before SetupUI, which reads mDisableStimOnStop. Connect comes after SetupUI, so filling the
// widgets calls no handler. SetItems comes last, so the selection the preview makes on receiving
// items already reaches OnViewSelection.
StimEditUI::StimEditUI(VexaCache* cache, StimPatternBank* bank, StimScore* score, StimPlayer* player,
                       QList<StimItem> items, bool runTimer, QWidget* parent, QMap<QString, QVariant> settings)
    : CorvaneControl(cache, parent, settings),
      mBank(bank),
      mPlayer(player),
      mUi(std::make_unique<Ui_StimEditUI>()),
      mCmdEditorSettings(settings),
      mDurationOpts(new QButtonGroup(this))
{
    // Both pointers are tested before throwing, so one message names both when both are null.
    QStringList errors;
    if (!bank)
        errors << QStringLiteral("StimPatternBank * arg was NULL");
    if (!player)
        errors << QStringLiteral("StimPlayer * arg was NULL");
    if (!errors.isEmpty()) {
        const QString message = errors.join(QStringLiteral("<br>"));
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, message, ConstructorWhere, false);
        throw CorvaneException(message, ConstructorWhere);
    }
    mPreview = new StimEditView(cache, score, false, this, settings);
    mUi->setupUi(this);
    // The dial maxima are whole numbers in the range's small unit: 1 min is 60000, so bursts count
    // in milliseconds. Phases count in microseconds (5 msec is 5000) and frequencies in hundredths
    // of a hertz (100 Hz is 10000).
    SetRangeOptions(mBurstRange, {QStringLiteral("1 sec"), QStringLiteral("1 min"), QStringLiteral("1 hr")},
                    {1000.0f, 60000.0f, 3600000.0f}, {1, 10, 100});
    SetRangeOptions(mOfstRange, {QStringLiteral("100 msec"), QStringLiteral("1 sec"), QStringLiteral("10 sec")},
                    {100.0f, 1000.0f, 10000.0f}, {1, 1, 10});
    SetRangeOptions(mPhaseRange, {QStringLiteral("500 usec"), QStringLiteral("5 msec"), QStringLiteral("50 msec")},
                    {500.0f, 5000.0f, 50000.0f}, {1, 10, 10});
    SetRangeOptions(mFreqRange, {QStringLiteral("100 Hz"), QStringLiteral("500 Hz"), QStringLiteral("1000 Hz")},
                    {10000.0f, 50000.0f, 100000.0f}, {1, 10, 100});
    // Without a parent until it sits in the form: a throw leaves nothing.
    std::unique_ptr<StimStepUI> step =
        std::make_unique<StimStepUI>(cache, bank, nullptr, QMap<QString, QVariant>());
    // SetupUI reaches the widget through this plain pointer while the unique_ptr still owns it.
    mStepUI = step.get();
    VexaLogger::LogDebug(QStringLiteral("StimStepUI init done"), ConstructorWhere, true);

    mStimEndTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the controls would come back
    // while the train still runs.
    mStimEndTimer.setTimerType(Qt::PreciseTimer);
    LoadSettings(settings);
    SetupUI();
    step.release();  // the form owns it now
    Connect();
    SetItems(items);
    // Without the timer the panel refreshes when Update is called from elsewhere, such as by the
    // browser's MapChanged signal.
    if (runTimer)
        mUpdateTimer.start(UpdateTimerMs);
}

StimEditUI::~StimEditUI()
{
    // The command editors are created without a parent, so Qt does not delete them along with the
    // panel. An entry whose dialog has already deleted itself on closing reads as null and is
    // passed over.
    for (const QPointer<StimCmdEditUI>& dialog : qAsConst(mCmdEditors)) {
        if (dialog) {
            dialog->close();
            // With WA_DeleteOnClose, close() merely schedules the deletion. Deleting here makes
            // sure that no dialog outlives the panel it was given.
            delete dialog.data();
        }
    }
    DisconnectChildren();
}

void StimEditUI::SetupUI()
{
    QSizePolicy dialPolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    dialPolicy.setHeightForWidth(true);
    mUi->dial_ParamEdit->setSizePolicy(dialPolicy);

    // The group makes the three buttons exclusive whichever parents they have. No ids are passed,
    // so Qt assigns negative ones, starting at -2.
    mDurationOpts->addButton(mUi->radio_Once);
    mDurationOpts->addButton(mUi->radio_Burst);
    mDurationOpts->addButton(mUi->radio_Contin);

    QLayout* glLayout = mUi->widget_StimGlPanel->layout();
    // takeAt hands over the layout item but not its widget, so both are deleted. Taking index 0
    // until it yields null empties the layout before the preview goes in.
    while (QLayoutItem* item = glLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    glLayout->addWidget(mPreview);

    mUi->widget_FixIPI->hide();
    mUi->widget_TrainDynSelect->hide();
    mUi->widget_DialCheckBox->hide();
    // The panel filters its own events as well as those of the key press check box and the step
    // widget, so its eventFilter has to tell the three apart by the watched object.
    installEventFilter(this);
    mUi->combo_PatternType->setEnabled(false);
    // Nothing is selected yet. OnViewSelection enables the start button and its holder once a
    // selection passes the step check.
    mUi->button_StartPatStim->setEnabled(false);
    mUi->widget_StartStop->setEnabled(false);
    mUi->checkBox_CloseStimOnStop->setChecked(mDisableStimOnStop);
    mUi->checkBox_StimOnKeyPress->installEventFilter(this);
    SetupMessageArea();
    mUi->btn_FreqWrn->hide();

    mUi->widget_StimStep->show();
    // Inserting the widget into the layout gives it a parent, which is what allows the constructor
    // to release its unique_ptr afterwards.
    static_cast<QBoxLayout*>(mUi->widget_StimStep->layout())->insertWidget(0, mStepUI);
    mStepUI->installEventFilter(this);

    SetupTypeCombo();
    SetupFormFields();
    // This measures the names of the fields in mWatchedFields, so the fields and their name
    // properties must be in place by now.
    FixDialTitleWidth();
    UpdateCtrlLayout();
}

void StimEditUI::SetMessageLines(bool dialBelow)
{
    // Until SetupMessageArea has run there is no scroll area to resize.
    if (!mMsgScroll)
        return;
    // The height follows the label's font. With a line spacing of 16 the place asks for 4 * 16 + 8
    // = 72 pixels beside the dial and 2 * 16 + 8 = 40 when the dial is below. The cast holds
    // because SetupMessageArea stores a MessageScroll in mMsgScroll.
    const int line = mUi->label_WarningMsg->fontMetrics().lineSpacing();
    static_cast<MessageScroll*>(mMsgScroll)
        ->SetHeight((dialBelow ? MessageLinesAboveDial : MessageLinesBesideDial) * line + 8);
}

void StimEditUI::SetupMessageArea()
{
    // The message line takes the column's height below the fields, whatever
    // it says: a message never moves a field or presses the column (a click
    // aimed at a field would land elsewhere). A long one scrolls in place.
    QLabel* const label = mUi->label_WarningMsg;
    // The empty message is two blank lines, the count that MessageLinesAboveDial stands for.
    label->setText(QStringLiteral(" <br> "));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QWidget* const area = mUi->widget_WarningMsg;
    const int line = label->fontMetrics().lineSpacing();
    auto* scroll = new MessageScroll(area, MessageLinesBesideDial * line + 8);
    mMsgScroll = scroll;
    scroll->setObjectName(QStringLiteral("scrollArea_WarningMsg"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The label is kept as wide as the viewport, so its text wraps there and a long message grows
    // downwards, into the vertical scroll bar's reach.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QLayout* const layout = area->layout();
    // The old layout is emptied, but the label survives because it moves into the scroll area. The
    // layout items themselves are deleted in either case.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget() != label)
            delete item->widget();
        delete item;
    }
    // The label has no owner between this line and setWidget, which makes it the scroll area's
    // child.
    label->setParent(nullptr);
    scroll->setWidget(label);
    layout->addWidget(scroll);
    // The rest of the column below the fields when there is more.
    area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Out of the fields' box into the column, where the stretch was.
    auto* inner = static_cast<QBoxLayout*>(mUi->widget_StimParamsFormInner->layout());
    // The casts need both layouts in the form to be box layouts, since insertWidget and setStretch
    // by index are used on them.
    auto* column = static_cast<QBoxLayout*>(mUi->widget_StimParamsForm->layout());
    inner->removeWidget(area);
    // The first spacer in the column gives up its place to the message area, which takes stretch
    // 2. The loop must stop there, because the column has just been changed under the index.
    for (int i = 0; i < column->count(); ++i) {
        if (column->itemAt(i)->spacerItem()) {
            delete column->takeAt(i);
            column->insertWidget(i, area, 2);
            break;
        }
    }
    // With the other entries at stretch 0, the spare height of the column goes to the message area
    // and not to the fields.
    for (int i = 0; i < column->count(); ++i)
        if (column->itemAt(i)->widget() != area)
            column->setStretch(i, 0);
    // An empty holder under it would only take lines from it.
    mUi->widget_16->hide();
}

void StimEditUI::FixDialTitleWidth()
{
    // The dial's title is as wide as the longest field name it can show, so
    // that naming another field moves nothing beside it.
    QLabel* const title = mUi->label_DialFieldLabel;
    // The style sheet is applied to the font at polishing. Measured earlier, the names could be
    // taken in a different font from the one drawn.
    title->ensurePolished();
    const QFontMetrics metrics(title->font());
    int widest = title->minimumWidth();
    // A name 90 pixels wide needs 90 + 2 * 6 + 2 = 104 pixels. The form's own minimum width stays
    // in force if it is larger.
    for (QObject* o : qAsConst(mWatchedFields))
        widest = std::max(widest, metrics.horizontalAdvance(o->property(PRP_FieldName).toString())
                                      + 2 * TitlePaddingPx + 2);
    title->setFixedWidth(widest);
    // An increment a range does not offer leaves its place empty: the
    // others stay where they were.
    for (QWidget* increment : {mUi->widget_IncrBy1, mUi->widget_IncrBy10, mUi->widget_IncrBy100}) {
        // sizePolicy() returns a copy, so the changed policy has to be set back.
        QSizePolicy keep = increment->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        increment->setSizePolicy(keep);
    }
}

void StimEditUI::SetupTypeCombo()
{
    // A row's index is the pattern's type number: OnPulseTypeChanged passes it unchanged to the
    // bank, so the order of TypeLabels must follow the type ids.
    mUi->combo_PatternType->clear();
    for (int i = 0; i < Stim::TypeLabelCount; ++i)
        mUi->combo_PatternType->insertItem(i, QString::fromLatin1(Stim::TypeLabels[i]));
}

void StimEditUI::Connect()
{
    // Update has an overload with a bool, so QOverload<> picks the one without arguments.
    // UniqueConnection keeps a repeated Connect from running the slots twice.
    connect(&mUpdateTimer, &QTimer::timeout, this, QOverload<>::of(&StimEditUI::Update), Qt::UniqueConnection);
    connect(&mStimEndTimer, &QTimer::timeout, this, &StimEditUI::OnStimFinished, Qt::UniqueConnection);
    SetTypeComboConnected(true);
    connect(mUi->checkBox_ParamDialToggle, &QCheckBox::toggled, this, &StimEditUI::OnDialVisTgld,
            Qt::UniqueConnection);
    connect(mUi->dial_ParamEdit, &QDial::valueChanged, this, &StimEditUI::OnDialChngd, Qt::UniqueConnection);
    for (QPushButton* toggle : {mUi->toggle_IncrBy1, mUi->toggle_IncrBy10, mUi->toggle_IncrBy100})
        connect(toggle, &QPushButton::clicked, this, &StimEditUI::OnDialIncrTgld, Qt::UniqueConnection);
    SetPatternFormsConnected(true);
    connect(mUi->pushButton_Defaults, &QPushButton::clicked, this, &StimEditUI::SetPatsToDefault,
            Qt::UniqueConnection);
    connect(mUi->slider_MaxVal, &QSlider::valueChanged, this, &StimEditUI::OnDialMaxChngd, Qt::UniqueConnection);
    connect(mPreview, &StimEditView::SelectionChanged, this, &StimEditUI::OnViewSelection, Qt::UniqueConnection);
    connect(mBank, &StimContainer::ConfigLoaded, this, &StimEditUI::OnConfigLoaded, Qt::UniqueConnection);
    connect(mUi->button_StartPatStim, &QPushButton::clicked, this, &StimEditUI::PlayStim, Qt::UniqueConnection);
    connect(mUi->button_StopPatStim, &QPushButton::clicked, this, &StimEditUI::StopStim, Qt::UniqueConnection);
    connect(mPlayer, &StimPlayer::StimOffConfirmed, this, &StimEditUI::OnStimOffConfirmed, Qt::UniqueConnection);
    connect(mUi->checkBox_StimOnKeyPress, &QCheckBox::clicked, this, &StimEditUI::StimOnKeyPress,
            Qt::UniqueConnection);
    // The signal is clicked, not toggled, so setChecked from code does not reach the player.
    connect(mUi->checkBox_CloseStimOnStop, &QCheckBox::clicked, mPlayer, &StimPlayer::SetDisableStimOnStop,
            Qt::UniqueConnection);
    connect(mUi->btn_FreqWrn, &QPushButton::clicked, this, &StimEditUI::OnFreqWarnBtn, Qt::UniqueConnection);
    // After the panel's own handler: the selection is checked first.
    connect(mPreview, &StimEditView::SelectionChanged, mStepUI, &StimStepUI::HardwareChanged, Qt::UniqueConnection);
    // These string-based connections are matched at run time. A changed signature still compiles
    // and shows up just as a warning and a signal that goes nowhere.
    connect(this, SIGNAL(UpdateStimStep(float, quint32)), mStepUI, SLOT(OnStimStepChanged(float, quint32)),
            Qt::UniqueConnection);
    connect(this, SIGNAL(UpdateExhaust(float, quint32)), mStepUI, SLOT(OnExhaustChanged(float, quint32)),
            Qt::UniqueConnection);
}

// ---- Items ----

float StimEditUI::SetItems(QList<StimItem> items)
{
    // An empty list changes nothing: the previous items stay and the caller gets 0.
    if (items.isEmpty())
        return 0.0f;
    std::sort(items.begin(), items.end());
    // The step check decides whether the list is accepted. A result above 0 stores it. Otherwise
    // mItems and the preview keep what they had, and the browser, if there is one, is asked to
    // select the lowest item in sort order. The caller can tell the cases apart by the returned
    // step.
    const float step = CheckStimStepSize(items);
    if (step > 0.0f) {
        mItems = items;
        mPreview->SetItems(items);
    } else if (mHwBrowser) {
        // The browser's announcement normally brings the host back here
        // with that one channel.
        mHwBrowser->SelectHardware(items.first().channel, true);
    }
    return step;
}

void StimEditUI::AddItems(QList<StimItem> items)
{
    // Keying by channel keeps one item per channel, and the later insert wins. Channels 3 and 5
    // joined by 5 and 7 give 3, 5 and 7, with 5 taken from the new items.
    QMap<unsigned int, StimItem> byChannel;
    for (const StimItem& item : qAsConst(mItems))
        byChannel.insert(item.channel, item);
    for (const StimItem& item : qAsConst(items))
        byChannel.insert(item.channel, item);
    mItems = byChannel.values();
    std::sort(mItems.begin(), mItems.end());
    // The preview selects its first item here; only the selection of the
    // added items below is the panel's.
    mMuteViewSelection = true;
    mPreview->SetItems(mItems);
    // The mute has to end before SelectItems, or OnViewSelection would ignore the selection meant
    // for the panel.
    mMuteViewSelection = false;
    mSelectedItems.append(items);
    mPreview->SelectItems(mSelectedItems);
}

void StimEditUI::RemoveItems(QList<StimItem> items)
{
    // The panel's own lists are cleaned before the preview is told, so a selection signal sent
    // during the removal cannot bring a removed item back from mItems.
    for (const StimItem& item : qAsConst(items)) {
        mItems.removeAll(item);
        mSelectedItems.removeAll(item);
    }
    mPreview->RemoveItems(items);
}

void StimEditUI::SelectItems(QList<StimItem> items)
{
    // mSelectedItems is not touched here. It follows when the preview's SelectionChanged arrives
    // in OnViewSelection.
    mPreview->SelectItems(items);
}

QList<unsigned int> StimEditUI::Channels() const
{
    QList<unsigned int> channels;
    for (const StimItem& item : mItems)
        channels.append(item.channel);
    return channels;
}

float StimEditUI::StimStep(unsigned int) const
{
    // One step size holds for the whole selection, so the channel is ignored. The value is the one
    // OnViewSelection last stored.
    return mStepSize;
}

QList<unsigned int> StimEditUI::SelectedChannels() const
{
    QList<unsigned int> channels;
    // The preview is asked rather than mSelectedItems, which OnViewSelection empties when the step
    // check fails. The preview's own selection is thus still there to be checked again after a
    // step change.
    for (const StimItem& item : mPreview->GL()->SelectedItems())
        channels.append(item.channel);
    return channels;
}

void StimEditUI::SetHwBrowser(StimHardwareBrowser* browser)
{
    const auto mapChanged = QOverload<>::of(&StimHardwareBrowser::MapChanged);
    const auto update = QOverload<>::of(&StimEditUI::Update);
    // The former browser must be disconnected, or its map changes would go on refreshing this
    // panel. A null browser is accepted and leaves none connected.
    if (mHwBrowser)
        disconnect(mHwBrowser, mapChanged, this, update);
    mHwBrowser = browser;
    if (browser)
        connect(browser, mapChanged, this, update, Qt::UniqueConnection);
    mPreview->GL()->SetHwBrowser(browser);
    Update(false);
}

StimHardwareBrowser* StimEditUI::HwBrowser() const
{
    return mHwBrowser;
}

void StimEditUI::SetTypeCombo(int index, bool notify)
{
    // A programmatic index change would otherwise run OnPulseTypeChanged, which converts the
    // selected patterns in the bank. The slot is connected again right after.
    if (!notify)
        SetTypeComboConnected(false);
    mUi->combo_PatternType->setCurrentIndex(index);
    if (!notify)
        SetTypeComboConnected(true);
}

void StimEditUI::SetTypeComboConnected(bool connected)
{
    const auto changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    if (connected)
        connect(mUi->combo_PatternType, changed, this, &StimEditUI::OnPulseTypeChanged, Qt::UniqueConnection);
    else
        disconnect(mUi->combo_PatternType, changed, this, &StimEditUI::OnPulseTypeChanged);
}

// ---- The preview's selection ----

void StimEditUI::OnViewSelection(UIntList channels)
{
    if (mMuteViewSelection)
        return;
    // The selection is rebuilt from mItems, so it follows their order rather than the order of
    // clicking, and channels the panel does not hold drop out.
    mSelectedItems.clear();
    for (const StimItem& item : qAsConst(mItems))
        if (channels.contains(item.channel) && !mSelectedItems.contains(item))
            mSelectedItems.append(item);

    mStepSize = CheckStimStepSize(mSelectedItems);
    mPhaseStepSize = CheckPhaseStepSize(mSelectedItems);
    // Written as a negation, so that NaN fails as well. A selection that fails counts as empty
    // from here on: the form and the start button end up disabled.
    if (!(mStepSize > 0.0f))
        mSelectedItems.clear();

    // The warning is hidden before the resistance check, and the branches below hide it again
    // except the last, which leaves it as it stands after the check.
    mUi->label_ExhaustWarning->hide();
    mExhaustResistance = CheckExhaustResistance(mSelectedItems);
    const float r = mExhaustResistance;
    if (r > 0.0f && r < NoExhaustResistor) {
        mUi->widget_ExhaustEdit->setEnabled(true);
        mUi->label_ExhaustWarning->hide();
    } else if (r == NoExhaustResistor) {
        mUi->widget_ExhaustEdit->setEnabled(false);
        mUi->label_ExhaustWarning->hide();
    } else if (r == -1.0f) {
        mUi->widget_ExhaustEdit->setEnabled(true);
        SetFieldText(mUi->lineEdit_Exhaust, QString(), false);
        mUi->label_ExhaustWarning->hide();
    } else {
        mUi->widget_ExhaustEdit->setEnabled(false);
    }

    // Exhaust phases that no resistor can apply.
    const auto dropExhaust = [this](const StimItem& item, bool (*carries)(float)) {
        // An item holds a pointer to the bank's pattern pointer, and either of the two can be
        // null.
        StimPattern* pattern = item.pattern ? *item.pattern : nullptr;
        if (!pattern || pattern->TypeID(&mPatternHelper) != Stim::TypeBiPhasic || !carries(pattern->ExhaustResistance()))
            return;
        // The type test above is what makes this cast valid: a pattern of another kind has
        // returned by now.
        auto* rizav = static_cast<RizavPattern*>(pattern);
        if (rizav->Exhaust() > 0.0f)
            rizav->SetExhaustLen(0.0f, false);
    };
    // This pass covers the items of the whole panel, selected or not. The second one runs when the
    // selection's common result is 0 and also clears the exhaust phase of selected patterns whose
    // own resistance is above 0.
    for (const StimItem& item : qAsConst(mItems))
        dropExhaust(item, [](float ohms) { return ohms == 0.0f || ohms == NoExhaustResistor; });
    if (r == 0.0f)
        for (const StimItem& item : qAsConst(mSelectedItems))
            dropExhaust(item, [](float ohms) { return ohms > 0.0f; });

    // The flags and the message belong to the previous selection, so they are reset before the
    // form is synchronised with the new one.
    mFreqSyncFlag = false;
    mBurstSyncFlag = false;
    HideFormMsg();
    HandlePatternsChngd();
    // Emitted after the step sizes, the resistance and the form are up to date, so that listeners
    // read the new state.
    emit SelectionChanged();

    const bool any = !mSelectedItems.isEmpty();
    // While a train plays, starting and its option stay disabled, but the holder with the start
    // and stop controls depends on the selection alone.
    mUi->button_StartPatStim->setEnabled(any && !mStimPlaying);
    mUi->checkBox_CloseStimOnStop->setEnabled(any && !mStimPlaying);
    mUi->widget_StartStop->setEnabled(any);
    OnUpdateStimStatus();
}

void StimEditUI::HandlePatternsChngd()
{
    const bool any = !mSelectedItems.isEmpty();
    setEnabled(any);

    // The result is the kind shared by the whole selection, 0 for an empty or mixed one and -1
    // when the patterns are missing. Kinds 2, 2, 3 give 0 at the third item, and the loop ends
    // there because nothing later can change that.
    int type = 0;
    for (int i = 0; i < mSelectedItems.size(); ++i) {
        StimPattern** handle = mSelectedItems.at(i).pattern;
        const int kind = handle && *handle ? (*handle)->TypeID(&mPatternHelper) : -1;
        if (i == 0)
            type = kind;
        else if (kind != type)
            type = 0;
        if (type == 0)
            break;
    }
    // A mixed selection or another kind releases the dial from its field. This must come before
    // mPatternType is overwritten, since it compares the new kind with the old one.
    if (mDialTarget && (type == 0 || type != mPatternType))
        SetDialTarget(nullptr);
    mPatternType = type;
    SyncFormToPatterns(type, mSelectedItems);
    mUi->widget_StimParamsFormInner->setVisible(any);
    mPreview->ManualUpdate();
}

// ---- Kind, defaults, configuration and hardware ----

void StimEditUI::OnPulseTypeChanged(int idx)
{
    // Row 0 stands for no common kind, so it cannot be applied to patterns. Choosing it puts the
    // combo back to the current kind without a signal, and a kind of -1 is raised to row 0.
    if (idx == 0) {
        SetTypeCombo(std::max(mPatternType, 0), false);
        return;
    }
    mUi->stacked_PattternTypes->setCurrentIndex(idx);
    QLayout* formLayout = mUi->widget_StimParamsForm->layout();
    // itemAt returns null past the end and spacerItem returns null for a widget, so this block
    // runs just when a spacer stands second in the column.
    if (QSpacerItem* spacer = formLayout->itemAt(1) ? formLayout->itemAt(1)->spacerItem() : nullptr) {
        spacer->changeSize(10, 0, QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
        formLayout->invalidate();
    }
    for (const StimItem& item : qAsConst(mSelectedItems))
        mBank->Change(item.channel, item.pattern, idx, true);
    // A copy is passed because SetItems can lead to OnViewSelection, which clears mSelectedItems.
    // The step check runs again for the changed patterns.
    SetItems(QList<StimItem>(mSelectedItems));
}

void StimEditUI::SetPatsToDefault()
{
    for (const StimItem& item : qAsConst(mSelectedItems))
        if (item.pattern && *item.pattern)
            (*item.pattern)->Defaults();
    mUi->combo_ChrgBal->setCurrentIndex(1);
    // Defaults() changes the patterns alone, so the form and the preview are brought into line
    // here.
    HandlePatternsChngd();
}

void StimEditUI::OnConfigLoaded()
{
    AdjustFieldLimits();
    // The same channels are run through the selection again, so that the checks and the form take
    // up the loaded patterns.
    OnViewSelection(mPreview->GL()->SelectedChannels());
    mPreview->ManualUpdate();
}

void StimEditUI::OnHardwareChange(UIntList guids)
{
    emit OnHardwareSelected(UIntList(guids));
}

void StimEditUI::OnStimStepChanged()
{
    // The preview's selection is checked anew, so channels refused under the old step size can be
    // accepted now without another click.
    OnViewSelection(SelectedChannels());
}

void StimEditUI::OnStimExhaustResistanceChanged()
{
    OnViewSelection(SelectedChannels());
}

void StimEditUI::OnStepSizeUpdated(float stepSize, quint32 feGuid)
{
    emit UpdateStimStep(stepSize, feGuid);
}

void StimEditUI::OnExhaustUpdated(float exhaust, quint32 feGuid)
{
    emit UpdateExhaust(exhaust, feGuid);
}

bool StimEditUI::Update(bool)
{
    mPreview->Update(false);
    mStepUI->Update(false);
    return true;
}

void StimEditUI::OpenCmdEditor()
{
    mCmdEditorOpened = true;
    auto* dialog = new StimCmdEditUI(mCache, this, mPlayer, mCmdEditorSettings, nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    // Closed dialogs leave null entries behind. They are removed here, so the list does not grow
    // with each opening.
    mCmdEditors.removeAll(QPointer<StimCmdEditUI>());
    mCmdEditors.append(dialog);
    dialog->show();
    // A second dialog opened while this one is open starts from nothing.
    mCmdEditorSettings.clear();
}
