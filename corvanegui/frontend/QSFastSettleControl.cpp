/*
 * Builds a panel with one tree row for each front end that has the full set of fast settle
 * properties, below an "All" row for the whole group. The constructor sets up the form, connects
 * the shared widgets and then adds the rows; it throws when the processor is missing or no row
 * results. Seven parallel lists hold the property controls, and one index means the same front end
 * in each. A property change refreshes the "All" row and the properties given to the custom fast
 * settle panel. Column widths and name fonts are worked out again whenever the panel or its title
 * bar is resized.
 */
#include "QSFastSettleControl.h"

#include "CorvaneItemText.h"

#include "CorvaneException.h"
#include "CorvaneVexaBoolControl.h"
#include "CorvaneVexaComboControl.h"
#include "CorvaneVexaFloatControl.h"
#include "CorvaneVexaTriggerControl.h"
#include "CustomFastSettleControl.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "ui_QSFastSettleControl.h"

#include <QCheckBox>
#include <functional>
#include <QComboBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>

const QString QSFastSettleControl::MultiOption = QStringLiteral(" - ");

namespace {

const char* const ConstructorWhere =
    "QSFastSettleControl::QSFastSettleControl(VexaCache *, quint8, QWidget *, QMap<QString, QVariant>)";
const char* const AddWhere = "bool QSFastSettleControl::AddCtrlsForFrontEnd(const VexaModuleDesc *)";

// The seven properties in the order in which they are looked up and made.
enum FsProperty { FsSource, FsType, FsDuration, FsStim, FsStimDuration, FsAtLimit, FsTrigger, FsCount };
// Indexed by FsProperty, so names and enumerators must stay in the same order. AddCtrlsForFrontEnd
// indexes its GUIDs, its new controls and its target lists the same way.
const char* const PropertyNames[FsCount] = {"Fast Settle Source",        "Fast Settle Type",
                                            "Fast Settle Duration",      "Fast Settle Stim",
                                            "Fast Settle Stim Duration", "Fast Settle at Limit",
                                            "Fast Settle Trigger"};
const QString CustomSelection = QStringLiteral("Custom Selection");
const QString ComboStyle = QStringLiteral("QComboBox { font-size: 9px; }");
const QString EditStyle = QStringLiteral("QLineEdit { font-size: 9px; }");
constexpr int NameFontPoints = 10;
// The smallest a name shrinks to so as to show whole.
constexpr int MinNameFontPoints = 7;

// Called from the constructor, so the exception means the panel never comes into being and its own
// destructor does not run; the base class and the members already built are destroyed, and child
// widgets go with the base.
[[noreturn]] void Refuse(int level, const QString& message)
{
    VexaLogger::Log(int(gAppID), level, message, QString::fromLatin1(ConstructorWhere), false);
    throw CorvaneException(message, QString());
}

} // namespace

// The first text is the module label searched for in the cache, the second the short name shown in
// the row. A model that is not listed here gets no row.
const QList<QPair<QString, QString>>& QSFastSettleControl::FrontEndModels()
{
    static const QList<QPair<QString, QString>> models = {
        {"garrit front end", "garrit"},
        {"garrit2 front end", "garrit2"},
        {"garrit HV front end", "garrit HV"},
        {"garrit+stim front end", "garrit+stim"},
        {"tovik2 HV front end", "tovik2 HV"},
        {"tovik2+stim front end", "tovik2+stim"},
        {"tovik2+stim HC front end", "tovik2+stim HC"},
        {"garrit2 HV front end", "garrit2 HV"},
        {"garrit2+stim front end", "garrit2+stim"},
        {"garrit2+stim HC front end", "garrit2+stim HC"},
        {"ulmo-16 HV front end", "ulmo16 HV"},
        {"ulmo-16+stim front end", "ulmo16+stim"},
        {"ulmo-32 HV front end", "ulmo32 HV"},
        {"ulmo-32+stim front end", "ulmo32+stim"},
        {"tovik front end", "tovik"},
        {"tovik2 front end", "tovik2"},
        {"oskel D front end", "oskel D"},
        {"oskel S front end", "oskel S"},
        {"oskel S2 front end", "oskel S2"},
    };
    return models;
}

// Either number is enough: a "garrit front end" with hw 2 and fw 2 passes, one with hw 3 and fw 1
// does not. Labels not named here pass with any version.
bool QSFastSettleControl::PassesVersionGate(const QString& label, int hw, int fw)
{
    if (label == "garrit front end" || label == "tovik front end" || label == "oskel S front end")
        return hw > 3 || fw > 1;
    if (label == "oskel D front end")
        return hw > 1 || fw > 1;
    return true;
}

QSFastSettleControl::QSFastSettleControl(VexaCache* cache, quint8 proc, QWidget* parent,
                                         QMap<QString, QVariant> settings)
    : CorvaneControl(cache, parent, settings),
      mProcId(proc),
      mGDigTrigChanCombo(new QComboBox),
      mGDigTrigTypeCombo(new QComboBox),
      mGDigTrigDurEdit(new QLineEdit),
      mGStimTrigLocCombo(new QComboBox),
      mGStimDurEdit(new QLineEdit),
      mGAutoTrigCheck(new QCheckBox),
      mGManTrigButton(new QPushButton(QStringLiteral("Apply"))),
      mToolTipTimer(new QTimer(this)),
      mUi(new Ui_QSFastSettleControl)
{
    // Until SetupUI places them in the tree, the "All" row's widgets belong
    // to the panel, so that a refusal below frees them.
    for (QWidget* w : std::initializer_list<QWidget*>{mGDigTrigChanCombo, mGDigTrigTypeCombo, mGDigTrigDurEdit,
                                                      mGStimTrigLocCombo, mGStimDurEdit, mGAutoTrigCheck,
                                                      mGManTrigButton}) {
        w->setParent(this);
        w->hide();
    }
    if (!mCache->EntityExists(proc))
        Refuse(1, QStringLiteral("Processor [%1] not found").arg(proc));
    // The form has to exist first: Connect() takes the help buttons from it, and
    // InitFrontEndCtrls() adds its rows to its tree.
    SetupUI();
    Connect();
    // A processor without such front ends (an impedance rig) is no fault.
    if (!InitFrontEndCtrls())
        Refuse(VexaLogger::LOG_INFO, QStringLiteral("No front ends with fast settle abilities found"));
    // Started last, so the tool tip handler first runs when the rows exist.
    mToolTipTimer->start(250);
}

QSFastSettleControl::~QSFastSettleControl() = default;

QWidget* QSFastSettleControl::TitleBar() const { return mUi->widget_TitleBar; }
QWidget* QSFastSettleControl::DigitalTriggerTitle() const { return mUi->widget_DigTrigTitleBox; }
QWidget* QSFastSettleControl::StimTriggerTitle() const { return mUi->widget_StimTrigTitleBox; }
QWidget* QSFastSettleControl::OtherTriggerTitle() const { return mUi->widget_OtherTrigsTitleBox; }
QTreeWidget* QSFastSettleControl::Tree() const { return mUi->tree_FEsWithFS; }

QList<QPushButton*> QSFastSettleControl::HelpButtons() const
{
    return {mUi->btn_DigTrigHelp, mUi->btn_StimTrigHelp, mUi->btn_OtherTrigHelp};
}

// Null until InitFrontEndCtrls() has made the custom panel.
QTreeWidget* QSFastSettleControl::TreeCustom() const
{
    return mCustomFastSettle ? mCustomFastSettle->Tree() : nullptr;
}

// The container fills the tree cell while the widget keeps its own width in the middle of it. The
// layout makes the container the widget's parent, and the container in turn has no owner until
// setItemWidget() takes it. show() is needed because a widget hidden explicitly would stay hidden
// when its new parent appears.
QWidget* QSFastSettleControl::NewContainer(QWidget* widget)
{
    auto* container = new QWidget;
    auto* layout = new QHBoxLayout(container);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget, 0, Qt::AlignHCenter);
    widget->show();
    return container;
}

void QSFastSettleControl::SetupUI()
{
    mUi->setupUi(this);
    QTreeWidget* tree = mUi->tree_FEsWithFS;
    tree->setIndentation(10);
    tree->setAttribute(Qt::WA_MacShowFocusRect, false);
    QTreeWidgetItem* header = tree->headerItem();
    header->setTextAlignment(ColName, Qt::AlignLeft | Qt::AlignTop);
    for (int c = ColGap1; c < ColumnCount; ++c)
        header->setTextAlignment(c, Qt::AlignHCenter | Qt::AlignTop);
    header->setSizeHint(ColName, QSize(128, 22));
    tree->header()->setSectionResizeMode(QHeaderView::Fixed);
    tree->header()->setDefaultSectionSize(88);
    // The 12-pixel gaps are narrower than the style's minimum section.
    tree->header()->setMinimumSectionSize(0);
    // The last column takes the width that is left, so rounding in LayoutColumns() leaves no strip
    // at the right edge.
    tree->header()->setStretchLastSection(true);
    // The titles at the size the window's style gives them: at the
    // toolkit's default " OPX Front End" is wider than its column.
    QFont titles = tree->header()->font();
    titles.setPixelSize(10);
    tree->header()->setFont(titles);

    SetupGlobalRow();
    mUi->widget_Main->setMinimumWidth(650);
    mUi->widget_TitleBar->installEventFilter(this);
}

void QSFastSettleControl::Connect()
{
    connect(mGDigTrigChanCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QSFastSettleControl::OnGDigTrigChanCurrIdxChng);
    connect(mGDigTrigTypeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QSFastSettleControl::OnGDigTrigTypeCurrIdxChng);
    // textEdited reports typing only, not setText(), so a duration written by code does not look
    // like user input. The combo boxes' currentIndexChanged, in contrast, also fires for changes
    // made by code.
    connect(mGDigTrigDurEdit, &QLineEdit::textEdited, this, &QSFastSettleControl::OnGDigTrigDurTextEdited);
    connect(mGDigTrigDurEdit, &QLineEdit::returnPressed, this, &QSFastSettleControl::OnGDigTrigDurReturnPressed);
    connect(mGStimTrigLocCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QSFastSettleControl::OnGStimTrigLocCurrIdxChng);
    connect(mGStimDurEdit, &QLineEdit::textEdited, this, &QSFastSettleControl::OnGStimDurTextEdited);
    connect(mGStimDurEdit, &QLineEdit::returnPressed, this, &QSFastSettleControl::OnGStimTrigDurReturnPressed);
    connect(mGManTrigButton, &QPushButton::clicked, this, &QSFastSettleControl::OnGManTrigClicked);
    SetAutoConnected(true);
    connect(mToolTipTimer, &QTimer::timeout, this, &QSFastSettleControl::ShowDurationToolTip);
    for (QPushButton* b : HelpButtons())
        connect(b, &QPushButton::clicked, this, &QSFastSettleControl::OnTrigHelpClicked);
}

// Finds the processor's modules by their labels, adds a row for each one that qualifies and
// collects the items of its choices for the "All" row. The result is false when no row was made.
bool QSFastSettleControl::InitFrontEndCtrls()
{
    QStringList labels;
    for (const auto& model : FrontEndModels())
        labels << model.first;
    const QList<const VexaModuleDesc*> descs = mCache->ModuleDescsSHMEM(mProcId, labels);
    mFsFrontEnds.clear();
    QStringList sources, types, locations;
    for (const VexaModuleDesc* desc : descs) {
        if (!AddCtrlsForFrontEnd(desc))
            continue;
        // AddCtrlsForFrontEnd() has just appended to each list, so last() is this front end's
        // control. The casts hold because each list takes controls of one class only.
        sources << static_cast<CorvaneVexaComboControl*>(mSourceCtrls.last())->Items();
        types << static_cast<CorvaneVexaComboControl*>(mTypeCtrls.last())->Items();
        locations << static_cast<CorvaneVexaComboControl*>(mStimCtrls.last())->Items();
    }
    // The constructor refuses on this result, so the code below can count on at least one front
    // end.
    if (mSourceCtrls.isEmpty())
        return false;

    // The collected lists repeat an item once for each front end that offers it.
    FillGlobalChoice(mGDigTrigChanCombo, sources);
    FillGlobalChoice(mGDigTrigTypeCombo, types);
    FillGlobalChoice(mGStimTrigLocCombo, locations);
    mGDigTrigChanCombo->setItemData(0, int(Qt::AlignCenter), Qt::TextAlignmentRole);

    mCustomFastSettle = new CustomFastSettleControl(mCache, QList<unsigned int>(), nullptr, QMap<QString, QVariant>());
    QLayout* layout = mUi->widget_customFastSettle->layout();
    // Empties the layout before the custom panel goes in. Deleting a layout item does not delete
    // its widget, so both are deleted; for an item without a widget the first delete gets null and
    // does nothing.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(mCustomFastSettle);
    mCustomFastSettle->SetFsFrontEnds(mFsFrontEnds, mProcId);

    // Called directly once, since HandlePropChng() runs these two only on a later change.
    UpdateGlobalCtrls();
    UpdateCustomFastSettleLocation();
    return true;
}

// True means that a complete row was added. Every false return comes before the first change to
// the lists or the tree, so a rejected front end leaves nothing behind but a possible log line.
bool QSFastSettleControl::AddCtrlsForFrontEnd(const VexaModuleDesc* desc)
{
    if (!desc)
        return false;
    const char* rawLabel = desc->moduleLabel;
    // The label may fill its field without a terminator, so the length is bounded by the field.
    const QString label = QString::fromLatin1(rawLabel, int(qstrnlen(rawLabel, kVexaLabelLen)));
    // The descriptor lies in its config packet, whose target names the module.
    const auto* packet = reinterpret_cast<const VexaConfigPacket*>(reinterpret_cast<const quint8*>(desc) - kVexaPropertyOffset);
    // This makes it a precondition that desc points into its packet; the address of a separate
    // copy of the descriptor would not do.
    const quint8 module = packet->target.module;

    int hw = 0, fw = 0;
    // The gate applies only when the versions can be read; a module that does not give them goes
    // on to the property search.
    if (VexaCache::ModuleHwFw(desc, &hw, &fw) && !PassesVersionGate(label, hw, fw))
        return false;

    quint32 guids[FsCount] = {};
    int inactive = 0;
    QStringList missing;
    for (int p = 0; p < FsCount; ++p) {
        alignas(4) quint8 found[kVexaMaxPacketBytes] = {};
        const QString name = QString::fromLatin1(PropertyNames[p]);
        if (!mCache->ModuleScopedPropDescBySubLabel(mProcId, module, name, found, 0)) {
            missing << name;
            continue;
        }
        const quint16 id = reinterpret_cast<const VexaModuleScopePropertyDesc*>(found)->firstItem;
        // Processor in the top byte, module in the next, property id in the low 16 bits: processor
        // 2, module 3 and id 5 give 0x02030005. The cast comes before the shift so that a
        // processor number of 128 or more does not run into the sign bit of an int.
        guids[p] = quint32(mProcId) << 24 | quint32(module) << 16 | id;
        const VexaPropertyHeader* header = mCache->PropSHMEM(guids[p]);
        if (header && (header->flags & CorvaneVexaPropertyControl::InactiveFlag))
            ++inactive;
    }
    // The count decides the log level: all 7 missing is a debug line, 1 to 6 a warning. Only the
    // first missing name is written.
    if (!missing.isEmpty()) {
        // A front end with none of them has no fast settle, which is no
        // fault; one with some but not all is. Which front end: the lines
        // of several were alike.
        VexaLogger::Log(int(gAppID), missing.size() == FsCount ? VexaLogger::LOG_DEBUG : VexaLogger::LOG_WARNING,
                        QStringLiteral("Could not locate module scoped property %1 [%2]")
                            .arg(missing.first(), mCache->FrontEndLabel(mProcId, module, false)),
                        QString::fromLatin1(AddWhere), false);
        return false;
    }
    // One property without the inactive flag is enough to keep the row.
    if (inactive == FsCount)
        return false;

    // Made in table order; a refusal frees what was made before it.
    std::vector<std::unique_ptr<CorvaneVexaPropertyControl>> made;
    const QMap<QString, QVariant> none;
    try {
        // The order must follow FsProperty, because the controls are taken out of the vector by
        // those indexes below.
        made.emplace_back(new CorvaneVexaComboControl(mCache, guids[FsSource], QString(), nullptr, none));
        made.emplace_back(new CorvaneVexaComboControl(mCache, guids[FsType], QString(), nullptr, none));
        made.emplace_back(new CorvaneVexaFloatControl(mCache, guids[FsDuration], QString(), QString(), 1.0f, nullptr, none));
        made.emplace_back(new CorvaneVexaComboControl(mCache, guids[FsStim], QString(), nullptr, none));
        made.emplace_back(
            new CorvaneVexaFloatControl(mCache, guids[FsStimDuration], QString(), QString(), 1.0f, nullptr, none));
        made.emplace_back(new CorvaneVexaBoolControl(mCache, guids[FsAtLimit], CorvaneVexaBoolControl::CheckBoxView,
                                                     QString(), QString(), QString(), QString(), nullptr, nullptr,
                                                     nullptr, none));
        made.emplace_back(
            new CorvaneVexaTriggerControl(mCache, guids[FsTrigger], QString(), QString(), QString(), nullptr, none));
    } catch (const CorvaneException&) {
        VexaLogger::Log(int(gAppID), 2, QStringLiteral("Could not initialize fast settle controls for module %1").arg(module),
                        QString::fromLatin1(AddWhere), false);
        return false;
    }

    // Ownership leaves the vector here. The three combo controls go into their cells whole and
    // belong to the cell containers; the other four become children of the panel further down.
    auto* source = static_cast<CorvaneVexaComboControl*>(made[FsSource].release());
    auto* type = static_cast<CorvaneVexaComboControl*>(made[FsType].release());
    auto* duration = static_cast<CorvaneVexaFloatControl*>(made[FsDuration].release());
    auto* stim = static_cast<CorvaneVexaComboControl*>(made[FsStim].release());
    auto* stimDuration = static_cast<CorvaneVexaFloatControl*>(made[FsStimDuration].release());
    auto* atLimit = static_cast<CorvaneVexaBoolControl*>(made[FsAtLimit].release());
    auto* trigger = static_cast<CorvaneVexaTriggerControl*>(made[FsTrigger].release());
    const QList<CorvaneVexaPropertyControl*> ctrls{source, type, duration, stim, stimDuration, atLimit, trigger};
    QList<CorvaneVexaPropertyControl*>* lists[FsCount] = {&mSourceCtrls, &mTypeCtrls, &mDurationCtrls, &mStimCtrls,
                                                          &mStimDurationCtrls, &mAtLimitCtrls, &mTriggerCtrls};
    // Appending to all seven lists together keeps their indexes in step, which Update() relies on.
    for (int p = 0; p < FsCount; ++p) {
        lists[p]->append(ctrls[p]);
        connect(ctrls[p], &CorvaneVexaPropertyControl::PropertyChanged, this, &QSFastSettleControl::HandlePropChng);
    }
    for (CorvaneVexaFloatControl* f : {duration, stimDuration}) {
        f->HideDecorations();
        f->SetValueFontSize(9);
        connect(f, &CorvaneVexaPropertyControl::RequestEnded, this, &QSFastSettleControl::OnFrontEndRequestEnded);
    }
    trigger->SetButtonText(QStringLiteral("Apply"));

    QTreeWidget* tree = mUi->tree_FEsWithFS;
    // The front-end rows are children of the first top-level item, so that item must exist before
    // any front end is added.
    QTreeWidgetItem* all = tree->topLevelItem(0);
    QFont font = tree->font();
    font.setPointSize(NameFontPoints);
    all->setFont(ColName, font);

    QString shortName;
    for (const auto& model : FrontEndModels())
        if (model.first == label)
            shortName = model.second;
    const QString frontEnd = QStringLiteral("front end");
    // The words "front end" are cut from both parts to keep the name short: a label of "A front
    // end" with the model "garrit" gives "A garrit".
    const QString text = QStringLiteral("%1 %2").arg(
        mCache->FrontEndLabel(mProcId, module, false).remove(frontEnd).trimmed(), shortName.remove(frontEnd).trimmed());
    auto* row = new QTreeWidgetItem(all, QStringList{text});
    row->setFont(ColName, font);
    row->setSizeHint(ColName, QSize(128, 22));

    // The style goes on before the size, because FixCellSize() measures the cell in its styled
    // font. An invalid QSize, as given for the check box, leaves the widget's own size alone.
    auto place = [&](int column, QWidget* cell, QSize size, const QString& style) {
        if (!style.isEmpty())
            cell->setStyleSheet(style);
        // A choice shows its longest item; fields and buttons keep their size.
        if (size.isValid() && (column == ColSource || column == ColType || column == ColStim))
            FixCellSize(cell, size);
        else if (size.isValid())
            cell->setFixedSize(size);
        tree->setItemWidget(row, column, NewContainer(cell));
    };
    place(ColSource, source, QSize(78, 18), ComboStyle);
    place(ColType, type, QSize(76, 18), ComboStyle);
    place(ColDuration, duration->ValueControl(), QSize(43, 15), EditStyle);
    place(ColStim, stim, QSize(100, 18), ComboStyle);
    place(ColStimDuration, stimDuration->ValueControl(), QSize(43, 15), EditStyle);
    place(ColAuto, atLimit->CheckBox(), QSize(), QString());
    place(ColManual, trigger->Button(), QSize(45, 16),
          QStringLiteral("QPushButton{   font-size: 9px;   padding-left: 4px;   padding-right: 4px;   padding-top: 2px;  "
                         " padding-bottom: 2px;  }"));
    // The cells show parts of the float, bool and trigger controls; the
    // controls themselves stay alive with the row's containers.
    for (CorvaneVexaPropertyControl* c : {static_cast<CorvaneVexaPropertyControl*>(duration),
                                          static_cast<CorvaneVexaPropertyControl*>(stimDuration),
                                          static_cast<CorvaneVexaPropertyControl*>(atLimit),
                                          static_cast<CorvaneVexaPropertyControl*>(trigger)}) {
        c->setParent(this);
        c->hide();
    }
    all->setExpanded(true);

    // Keyed by module number; InitFrontEndCtrls() hands the finished map to the custom panel after
    // the last row.
    mFsFrontEnds.insert(module, text);
    return true;
}

// Hands over the complete list of stim properties set to "Custom Selection" each time, so a front
// end that switches to another item drops out by its absence. The list may be empty.
void QSFastSettleControl::UpdateCustomFastSettleLocation()
{
    QList<unsigned int> custom;
    for (CorvaneVexaPropertyControl* c : qAsConst(mStimCtrls))
        if (static_cast<CorvaneVexaComboControl*>(c)->CurrentItemText() == CustomSelection)
            custom << c->PropGUID();
    // The stim controls are connected while rows are still being added, before the custom panel is
    // made, so a change arriving that early finds a null pointer here.
    if (mCustomFastSettle)
        mCustomFastSettle->SetFsProps(custom);
}

// The arguments are not used: both steps start afresh whichever control changed.
void QSFastSettleControl::HandlePropChng(quint32, CorvaneVexaPropertyControl*)
{
    UpdateGlobalCtrls();
    UpdateCustomFastSettleLocation();
}

// The size of one list serves for all seven, as they grow only together. The result is true even
// without rows.
bool QSFastSettleControl::Update(bool)
{
    for (int i = 0; i < mSourceCtrls.size(); ++i)
        for (auto* list : {&mSourceCtrls, &mTypeCtrls, &mDurationCtrls, &mStimCtrls, &mStimDurationCtrls,
                           &mAtLimitCtrls, &mTriggerCtrls})
            list->at(i)->Update(false);
    return true;
}

void QSFastSettleControl::resizeEvent(QResizeEvent* event)
{
    CorvaneControl::resizeEvent(event);
    LayoutColumns();
}

bool QSFastSettleControl::eventFilter(QObject* watched, QEvent* event)
{
    // The title bar takes its new width after the panel's own resize event
    // (the scroll area lays out its contents later), so its resize lays out
    // the columns again from the width it finally has.
    if (watched == mUi->widget_TitleBar && event->type() == QEvent::Resize)
        LayoutColumns();
    // The resize is only observed here; whether an event is consumed is left to the base class.
    return CorvaneControl::eventFilter(watched, event);
}

// Call this after the style sheet is set: ensurePolished() applies the style, and the size hint
// then follows its font.
void QSFastSettleControl::FixCellSize(QWidget* cell, QSize size)
{
    // A choice's longest item shows whole: the box is as wide as it needs in
    // the cell's font, and never narrower than the panel's own width for it.
    cell->ensurePolished();
    // For a size of 78 by 18, a hint 92 wide gives 92 by 18, and a hint 60 wide stays at 78 by 18.
    cell->setFixedSize(std::max(size.width(), cell->sizeHint().width()), size.height());
}

// Finds the widest cell of each column over all rows, the "All" row included. The name column
// stays at 0 because it holds text, not a widget, and a column without cell widgets stays at 0
// too.
QVector<int> QSFastSettleControl::ColumnNeeds() const
{
    QTreeWidget* tree = mUi->tree_FEsWithFS;
    QVector<int> need(ColumnCount, 0);
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        for (int col = ColName + 1; col < ColumnCount; ++col)
            if (QWidget* cell = tree->itemWidget(*it, col))
                need[col] = std::max(need[col], cell->sizeHint().width());
    return need;
}

void QSFastSettleControl::FitNames()
{
    // Every name at one size: the largest, from the 10 points of the form
    // down to MinNameFontPoints, at which the longest shows whole in the
    // column the panel gives the names.
    QTreeWidget* tree = mUi->tree_FEsWithFS;
    const QAbstractItemModel* model = tree->model();
    QList<QModelIndex> names;
    // Recursion reaches rows at any depth, so the "All" item and the front ends below it are
    // measured together.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            names << model->index(row, ColName, parent);
            walk(names.last());
        }
    };
    walk(QModelIndex());
    // Lays the items out now instead of at the next paint, so that the rectangles measured below
    // belong to the column widths just set.
    tree->doItemsLayout();
    for (int points = NameFontPoints; points >= MinNameFontPoints; --points) {
        bool fits = true;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            QFont font = (*it)->font(ColName);
            // A name already at this size is left alone, which spares the tree a needless item
            // change.
            if (font.pointSize() != points) {
                font.setPointSize(points);
                (*it)->setFont(ColName, font);
            }
        }
        for (const QModelIndex& name : qAsConst(names)) {
            const QRect text = CorvaneItemText::TextRect(tree, name);
            // An empty rectangle counts as fitting, so a name without a visible area cannot force
            // the font down.
            fits = fits && (text.isEmpty() || CorvaneItemText::TextNeed(tree, name) <= text.width());
        }
        // If no size fits, the loop runs out and the names stay at MinNameFontPoints.
        if (fits)
            return;
    }
}

// Derives the title bar gaps and the column widths from the bar's width W. For W = 650: a = 10, b
// = 13, c = 479.5, d = 239.75, e = 179.8, f = 69 and g = 83.
void QSFastSettleControl::LayoutColumns()
{
    const double W = mUi->widget_TitleBar->width();
    // The gap grows by one pixel for every 40 of width. It reaches 0 at W = 240 and is held there
    // for narrower bars.
    const int a = std::max(int((W - 400) / 40 + 4), 0);
    const int b = a + 3;
    const double c = (W - 125) - 3.5 * b;
    const double d = c / 2;
    const double e = 3 * c / 8;
    const int f = int(d / 3 - 10);
    const int g = int(e / 2 - 6);

    auto* bar = static_cast<QHBoxLayout*>(mUi->widget_TitleBar->layout());
    // The positions 2 and 4 are those of the form's layout, so items added before them would shift
    // the gaps. With b = 13 the two spacers become 19 and 26 wide, together about the 3.5 * b
    // taken off in c.
    for (int i = 0; i < bar->count(); ++i) {
        QSpacerItem* spacer = bar->itemAt(i)->spacerItem();
        if (!spacer)
            continue;
        if (i == 2)
            spacer->changeSize(int(1.5 * b), 10, QSizePolicy::Fixed, QSizePolicy::Fixed);
        else if (i == 4)
            spacer->changeSize(2 * b, 10, QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // A spacer already in a layout takes its new size only after the layout is invalidated.
    bar->invalidate();

    QTreeWidget* tree = mUi->tree_FEsWithFS;
    // The last entry is the remainder, so the widths add up to W before needs are applied. For W =
    // 650 they are 125, 12, 73, 73, 61, 12, 95, 71, 12, 50 and 66.
    int widths[ColumnCount] = {125, 12, f + 4, f + 4, f - 8, 12, g + 12, g - 12, 12, 50,
                               int((W - 125) - 36 - 3 * f - 2 * g - 50)};
    // No cell column narrower than its widgets (the tree scrolls sideways
    // when they need more); the names keep their column and fit into it.
    const QVector<int> need = ColumnNeeds();
    // A need is at least 0, so a negative width computed for a very narrow bar does not reach the
    // tree.
    for (int col = 0; col < ColumnCount; ++col)
        tree->setColumnWidth(col, col == ColName ? widths[col] : std::max(widths[col], need[col]));
    // Follows the width loop because the names are measured against the column it sets.
    FitNames();

    // Widget widths must not be negative, and the differences below can be when the bar is narrow.
    auto width = [](double v) { return v > 0 ? int(v) : 0; };
    mUi->widget_FETitleCol->setFixedWidth(145);
    // The titles get a range, not one width, so the layout can still adjust them: for W = 650 this
    // one lies between 159 and 199, the stimulation title between 119 and 159.
    mUi->widget_DigTrigTitle->setMinimumWidth(width(d - 60 - 2 * a));
    mUi->widget_DigTrigTitle->setMaximumWidth(width(d - 20 - 2 * a));
    mUi->widget_StimTrigTitle->setMinimumWidth(width(e - 40 - 2 * a));
    mUi->widget_StimTrigTitle->setMaximumWidth(width(e - 2 * a));
}
