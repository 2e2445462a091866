/*
 * Shows the stimulation commands of the selected pattern items as editable 32-bit hex words, one
 * row per channel, and plays the edited words. The byte arrays in mWords are the truth; the line
 * edits show them and find their word through two dynamic properties, channel and index. Clicking
 * words selects them, and the bit-field form then changes the same bits in the selected words
 * after the first of a row. Changes run from mWords to the line edits and then to the form,
 * because the form reads the line edits' text. Update() rebuilds everything from the pattern
 * editor and drops local edits.
 */
#include "StimCmdEditor.h"

#include "CorvaneException.h"
#include "CorvanePrompt.h"
#include "CorvaneStyles.h"
#include "StimEditGL.h"
#include "StimEditUI.h"
#include "StimEditView.h"
#include "StimPattern.h"
#include "StimPlayer.h"
#include "VexaGlobals.h"
#include "VexaHardwareAddress.h"
#include "VexaLogger.h"
#include "ui_StimCmdEditor.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString ConstructorWhere = QStringLiteral(
    "StimCmdEditor::StimCmdEditor(VexaCache *, StimEditUI *, StimPlayer *, QWidget *, QMap<QString, QVariant>)");

// Channel boxes and word rows share RowHeight, which keeps the two separately laid out columns
// level with each other.
constexpr int RowHeight = 22;
constexpr int FieldWidth = 90;
constexpr int FieldHeight = 20;
constexpr int AddButtonSize = 20;
constexpr int SeparatorLength = 14;

const QString ChannelBoxStyle = QStringLiteral(
    "QWidget#widget_CBBox{ font: 12px; font-weight: normal; color: rgb(60,60,60); border-radius: 3px; "
    "border: 1px solid rgb(160,160,160); background-color: rgb(210,210,210); } ");

// The dynamic property names, as QObject::setProperty takes them.
const char* const ChannelProp = "Prp_StimChannel";
const char* const IndexProp = "Prp_StimWordIdx";

// An object without the property yields 0, which FieldWord() and the slots treat as no channel.
unsigned int ChannelOf(const QObject* object)
{
    return object->property(ChannelProp).toUInt();
}

// A missing property also yields 0, the index of a row's first word, so the channel has to be
// checked as well.
int IndexOf(const QObject* object)
{
    return object->property(IndexProp).toInt();
}

// Digits of the base only, at most 32 bits.
bool ParseUnsigned(QString text, int base, quint32* value)
{
    // Each character is checked before the conversion because toULongLong() would also take a sign
    // or a base prefix. "FFFFFFFF" in base 16 passes, "100000000" exceeds 32 bits and fails, and
    // so do "+5" and an empty text. On failure *value is left untouched.
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    for (const QChar c : qAsConst(text)) {
        const ushort u = c.unicode();
        const bool digit = u >= '0' && u <= '9';
        const bool hex = (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!(digit || (base == 16 && hex)))
            return false;
    }
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, base);
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    *value = quint32(v);
    return true;
}

} // namespace

// The class's own names for the settings key and the two properties; the latter are built from the
// same constants that the helpers above read, so both spellings stay equal.
const QString StimCmdEditor::Key_Track = QStringLiteral("Prp_TrackStimGUI");
const QString StimCmdEditor::Prp_Channel = QString::fromLatin1(ChannelProp);
const QString StimCmdEditor::Prp_CmdIdx = QString::fromLatin1(IndexProp);
// Word 0 of a row has the 2px border and later words the 1px one; the Cur variants add the grey
// background of a selected word. Restyle() picks among the four by index and selection.
const QString StimCmdEditor::SS_OpxCmd = QStringLiteral(
    "QLineEdit{ font: 12px; font-weight: bold; color: rgb(60,60,60); border-radius: 3px; border: 2px solid "
    "rgb(160,160,160); } QLineEdit:focus{ border: 2px solid rgb(255,100,0); }");
const QString StimCmdEditor::SS_OpxCmdCur = QStringLiteral(
    "QLineEdit{ font: 12px; font-weight: bold; color: rgb(60,60,60); border-radius: 3px; border: 2px solid "
    "rgb(160,160,160); background-color: rgb(200,200,200); } QLineEdit:focus{ border: 2px solid rgb(255,100,0); }");
const QString StimCmdEditor::SS_StimCmd = QStringLiteral(
    "QLineEdit{ font: 12px; font-weight: bold; color: rgb(60,60,60); border-radius: 3px; border: 1px solid "
    "rgb(160,160,160); } QLineEdit:focus{ border: 2px solid rgb(255,100,0); }");
const QString StimCmdEditor::SS_StimCmdCur = QStringLiteral(
    "QLineEdit{ font: 12px; font-weight: bold; color: rgb(60,60,60); border-radius: 3px; border: 1px solid "
    "rgb(160,160,160); background-color: rgb(200,200,200); } QLineEdit:focus{ border: 2px solid rgb(255,100,0); }");

// Both pointers are checked before anything uses them, and refuse() does not return. The form must
// exist before the settings are loaded into its check box, and Update() comes last because it
// fills the form's layouts and reads the pattern editor's selection.
StimCmdEditor::StimCmdEditor(VexaCache* cache, StimEditUI* editor, StimPlayer* player, QWidget* parent,
                             QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings), mEditor(editor), mPlayer(player)
{
    const auto refuse = [](const QString& message) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, message, ConstructorWhere, false);
        throw CorvaneException(message, ConstructorWhere);
    };
    if (!editor)
        refuse(tr("StimEditUI arg was NULL!"));
    if (!player)
        refuse(tr("StimPlayer arg was NULL!"));
    mUi = std::make_unique<Ui_StimCmdEditor>();
    mUi->setupUi(this);
    SetupUI();
    LoadSettings(settings);
    Connect();
    Update(false);
}

StimCmdEditor::~StimCmdEditor()
{
    // Runs while the form and the field lists still exist; the members and the child widgets are
    // destroyed only after this body.
    DisconnectChildren();
}

void StimCmdEditor::SetupUI()
{
    // In a dialog, Return pressed in a line edit would click an auto-default button. Here Return
    // means "show the stored word", so none of these buttons, nor the "+" buttons made later, may
    // be auto-default.
    for (QPushButton* button : {mUi->button_Refresh, mUi->button_Delete, mUi->button_Left, mUi->button_Right,
                                mUi->button_Play, mUi->button_Stop})
        button->setAutoDefault(false);
    // eventFilter() recognises the form's fields by this list, which is how it tells them from the
    // word fields.
    mFormFields = {mUi->comboBox_Amplifier, mUi->comboBox_FastSettle, mUi->comboBox_Transition, mUi->lineEdit_Delay,
                   mUi->comboBox_Polarity,  mUi->lineEdit_Amplitude,   mUi->lineEdit_PhaseLen};
    for (QObject* field : qAsConst(mFormFields))
        field->installEventFilter(this);
}

void StimCmdEditor::Connect()
{
    connect(mUi->button_Refresh, &QPushButton::clicked, this, &StimCmdEditor::Synch, Qt::UniqueConnection);
    connect(mUi->button_Delete, &QPushButton::clicked, this, &StimCmdEditor::OnDelSelected, Qt::UniqueConnection);
    connect(mUi->button_Left, &QPushButton::clicked, this, &StimCmdEditor::OnMoveWordL, Qt::UniqueConnection);
    connect(mUi->button_Right, &QPushButton::clicked, this, &StimCmdEditor::OnMoveWordR, Qt::UniqueConnection);
    connect(mUi->button_Play, &QPushButton::clicked, this, &StimCmdEditor::PlayStim, Qt::UniqueConnection);
    connect(mUi->button_Stop, &QPushButton::clicked, this, &StimCmdEditor::StopStim, Qt::UniqueConnection);
    connect(mEditor, &StimEditUI::SelectionChanged, this, &StimCmdEditor::OnGuiSelection, Qt::UniqueConnection);
    SetCmdFormConnected(true);
}

// Combo boxes report currentIndexChanged for changes made by code too, so SyncCmdForm() unlinks
// the form before filling it; otherwise showing a word would write it back. The text fields use
// textEdited, which only typing emits. The unique connection keeps a repeated call with true from
// doubling a slot.
void StimCmdEditor::SetCmdFormConnected(bool connected)
{
    const auto index = QOverload<int>::of(&QComboBox::currentIndexChanged);
    const auto link = [connected, this](auto* sender, auto signal, auto slot) {
        if (connected)
            connect(sender, signal, this, slot, Qt::UniqueConnection);
        else
            disconnect(sender, signal, this, slot);
    };
    link(mUi->comboBox_Amplifier, index, &StimCmdEditor::OnAmplifierChng);
    link(mUi->comboBox_FastSettle, index, &StimCmdEditor::OnFastSettleChng);
    link(mUi->comboBox_Transition, index, &StimCmdEditor::OnTransitionChng);
    link(mUi->lineEdit_Delay, &QLineEdit::textEdited, &StimCmdEditor::OnDelayChng);
    link(mUi->comboBox_Polarity, index, &StimCmdEditor::OnPolarityChng);
    link(mUi->lineEdit_Amplitude, &QLineEdit::textEdited, &StimCmdEditor::OnAmplitudeChng);
    link(mUi->lineEdit_PhaseLen, &QLineEdit::textEdited, &StimCmdEditor::OnPhaseLenChng);
}

// Accepts null, so lists of fields can be passed on unchecked. Connecting twice still leaves one
// connection.
void StimCmdEditor::SetLnEditConnected(QLineEdit* field, bool connected)
{
    if (!field)
        return;
    if (connected)
        connect(field, &QLineEdit::textEdited, this, &StimCmdEditor::OnFieldEdited, Qt::UniqueConnection);
    else
        disconnect(field, &QLineEdit::textEdited, this, &StimCmdEditor::OnFieldEdited);
}

void StimCmdEditor::SetLnEditsConnected(QList<QLineEdit*> fields, bool connected)
{
    for (QLineEdit* field : qAsConst(fields))
        SetLnEditConnected(field, connected);
}

// ---- Settings ----

QMap<QString, QVariant> StimCmdEditor::Settings() const
{
    // Only the tracking choice is kept; the words themselves belong to the current selection and
    // are not saved.
    QMap<QString, QVariant> settings;
    settings.insert(Key_Track, mUi->checkBox_Track->isChecked());
    return settings;
}

void StimCmdEditor::LoadSettings(QMap<QString, QVariant> settings)
{
    // A map without the key turns tracking off.
    mUi->checkBox_Track->setChecked(settings.value(Key_Track, false).toBool());
}

// ---- Text forms ----

QString StimCmdEditor::WordText(quint32 word)
{
    // Pads to eight hex digits, so the word 0x40305 is shown as 0x00040305.
    return QStringLiteral("0x%1").arg(word, 8, 16, QLatin1Char('0'));
}

// The prefix is optional and taken off once: "0x1F" and "1f" both give 31, while "0x" alone leaves
// no digits and fails.
bool StimCmdEditor::ParseWord(const QString& text, quint32* word)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    return ParseUnsigned(digits, 16, word);
}

bool StimCmdEditor::ParseDecimal(const QString& text, quint32* value)
{
    return ParseUnsigned(text, 10, value);
}

quint32 StimCmdEditor::UsToTicks(quint32 us)
{
    // The nearest tick: a length typed as the field shows it gives the
    // word it was shown for (133 is four ticks, not three).
    const float ticks = std::min(std::round(float(us) / TickUs), float(MaxPhaseTicks));
    // Limiting before the conversion keeps the float within what the word's upper 16 bits are
    // given. Below half a tick the result is 0, which OnPhaseLenChng() refuses.
    return quint32(ticks);
}

// The inverse of UsToTicks() for display: 4 ticks give 133, and 133 typed gives 4 ticks again.
long StimCmdEditor::UsFromTicks(quint32 ticks)
{
    return std::lround(float(ticks) * TickUs);
}

// ---- Words ----

int StimCmdEditor::WordCount(unsigned int channel) const
{
    // Bytes beyond the last whole word are not counted, and an unknown channel has 0 words.
    return mWords.value(channel).size() / 4;
}

// Does no checking: the channel must be in mWords and the index below WordCount(). Callers get
// both from FieldWord() or from a loop over the array. The words are stored little-endian whatever
// the host's byte order.
quint32 StimCmdEditor::Word(unsigned int channel, int index) const
{
    return qFromLittleEndian<quint32>(mWords.constFind(channel)->constData() + 4 * index);
}

bool StimCmdEditor::FieldWord(QLineEdit* field, unsigned int* channel, int* index) const
{
    *channel = ChannelOf(field);
    *index = IndexOf(field);
    // Both outputs are written even when the result is false, so they may be used only after true.
    // A true result also means that mWords[channel] finds an existing entry and cannot insert an
    // empty one.
    return *channel != 0 && mWords.contains(*channel) && *index >= 0 && *index < WordCount(*channel);
}

// The cast relies on Update() giving every row a QHBoxLayout. An unknown channel yields null.
QBoxLayout* StimCmdEditor::RowLayout(unsigned int channel) const
{
    QWidget* row = mRows.value(channel);
    return row ? static_cast<QBoxLayout*>(row->layout()) : nullptr;
}

// A row is laid out as word 0, separator, word 1 and so on, then the holder of "+", then a
// stretch. The button is therefore found through the last item but one, however many words there
// are.
QPushButton* StimCmdEditor::AddButton(unsigned int channel) const
{
    QBoxLayout* row = RowLayout(channel);
    QLayoutItem* holder = row && row->count() >= 2 ? row->itemAt(row->count() - 2) : nullptr;
    if (!holder || !holder->widget() || !holder->widget()->layout())
        return nullptr;
    QLayoutItem* button = holder->widget()->layout()->itemAt(0);
    return button ? qobject_cast<QPushButton*>(button->widget()) : nullptr;
}

// Has to follow each change in the number of words, so that "+" goes off at the request limit and
// comes back after a deletion.
void StimCmdEditor::UpdateAddButton(unsigned int channel)
{
    if (QPushButton* button = AddButton(channel))
        button->setEnabled(WordCount(channel) < StimPattern::MaxRequestWords);
}

// The field is born without a parent; the caller must put it in a row, whose layout then adopts
// it. Its place in mWordFields is what makes eventFilter() handle it, and its index property must
// be kept equal to its word's place in the array.
QLineEdit* StimCmdEditor::NewLineEdit(unsigned int channel, quint32 word, int index)
{
    auto* field = new QLineEdit(WordText(word));
    field->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    field->setStyleSheet(index == 0 ? SS_OpxCmd : SS_StimCmd);
    field->setMinimumSize(FieldWidth, FieldHeight);
    field->setMaximumSize(FieldWidth, FieldHeight);
    field->setProperty(ChannelProp, channel);
    field->setProperty(IndexProp, index);
    field->installEventFilter(this);
    SetLnEditConnected(field, true);
    mWordFields.append(field);
    return field;
}

// Deletes the widgets at once, along with everything inside them. Lists that point to those
// widgets must be emptied beforehand, as Update() does.
void StimCmdEditor::ClearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Leaves out word 0 and sums the charge of the rest. The net may be off by 1% of the magnitude or
// by twice the largest amplitude, whichever is more: with magnitude 10000 and largest amplitude
// 100 the limits are 100 and 200, so a net of 200 still passes.
bool StimCmdEditor::ChargeBalanced(const QByteArray& bytes)
{
    const int n = bytes.size() / 4;
    std::vector<uint32_t> words;
    int most = 0;
    for (int i = 1; i < n; ++i) {
        words.push_back(qFromLittleEndian<quint32>(bytes.constData() + 4 * i));
        most = std::max(most, int(words.back() & AmplitudeMask));
    }
    double magnitude = 0.0;
    const double net = StimPattern::WordCharge(words.data(), int(words.size()), double(TickUs), &magnitude);
    // A pattern's own words are balanced within the µs its encoder drops at
    // each change.
    return std::fabs(net) <= std::max(0.01 * magnitude, 2.0 * most);
}

// Keeps the selected words as they were before the first keystroke in a form field. Later
// keystrokes in the same field return early, so the copy is not overwritten by half-typed values.
// Must be called before the edit changes any word.
void StimCmdEditor::BeginEntry(QLineEdit* field)
{
    if (mEntryField == field)
        return;
    mEntryField = field;
    mEntryWords.clear();
    for (QLineEdit* selected : qAsConst(mSelCmdFields)) {
        unsigned int channel = 0;
        int index = 0;
        if (FieldWord(selected, &channel, &index))
            mEntryWords.append({channel, index, Word(channel, index)});
    }
}

// Returns a copy of all the words with the kept ones put back, leaving mWords as it is. The index
// is checked against the present size, so a kept word whose place is gone is passed over.
QMap<unsigned int, QByteArray> StimCmdEditor::EntryStart() const
{
    QMap<unsigned int, QByteArray> words = mWords;
    for (const HeldWord& held : mEntryWords)
        if (words.contains(held.channel) && held.index < words.value(held.channel).size() / 4)
            qToLittleEndian(held.word, words[held.channel].data() + 4 * held.index);
    return words;
}

// Goes back to the start of the entry, not just one keystroke. With a delay of 5, typing "3"
// stores 3; typing on to "3x" is refused and the words hold 5 again.
void StimCmdEditor::RestoreEntry()
{
    mWords = EntryStart();
    SynchLineEdits(mSelCmdFields);
}

bool StimCmdEditor::Update(bool)
{
    // The selection is cleared first because ClearCurrent() restyles fields that must still be
    // alive. The lists are then emptied before ClearLayout() deletes what they point to.
    EndEntry();
    ClearCurrent();
    mWordFields.clear();
    mChannelBoxes.clear();
    mRows.clear();
    mItems = mEditor->Preview()->GL()->SelectedItems();
    // A channel the player cannot encode is left out without a word.
    QStringList errors;
    mWords = mPlayer->WordArrays(mItems, errors);

    auto* channels = static_cast<QBoxLayout*>(mUi->widget_Channels->layout());
    auto* commands = static_cast<QBoxLayout*>(mUi->widget_Commands->layout());
    ClearLayout(channels);
    ClearLayout(commands);

    // QMap iterates in ascending channel order, and one pass fills both columns, so a channel box
    // and its row of words stand at the same place. Nothing in the loop may change mWords while
    // the iterator is in use.
    for (auto it = mWords.cbegin(); it != mWords.cend(); ++it) {
        const unsigned int channel = it.key();

        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("widget_CBBox"));
        box->setMinimumHeight(RowHeight);
        box->setMaximumHeight(RowHeight);
        box->setStyleSheet(ChannelBoxStyle);
        auto* boxLayout = new QHBoxLayout(box);
        boxLayout->setContentsMargins(18, 0, 0, 0);
        boxLayout->setSpacing(6);
        auto* check = new QCheckBox(VexaHardwareAddress::ToString(channel, true));
        check->setChecked(true);
        check->setProperty(ChannelProp, channel);
        boxLayout->addWidget(check);
        channels->addWidget(box);
        mChannelBoxes.append(check);

        auto* row = new QWidget;
        row->setMinimumHeight(RowHeight);
        row->setMaximumHeight(RowHeight);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        const int n = it.value().size() / 4;
        // The separator after word 0 shifts the others by one: word 0 sits at position 0 and word
        // i, from 1 on, at i + 1. AddCmd(), DelCmd() and MoveCmd() count on this.
        for (int i = 0; i < n; ++i) {
            rowLayout->addWidget(NewLineEdit(channel, Word(channel, i), i));
            if (i == 0)
                rowLayout->addWidget(CorvaneWidget::NewVLine(nullptr, SeparatorLength));
        }
        auto* holder = new QWidget;
        auto* holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        auto* add = new QPushButton(QStringLiteral("+"));
        add->setAutoDefault(false);
        add->setMinimumSize(AddButtonSize, AddButtonSize);
        add->setMaximumSize(AddButtonSize, AddButtonSize);
        add->setProperty(ChannelProp, channel);
        add->setStyleSheet(CorvaneStyles::PushButton());
        connect(add, &QPushButton::clicked, this, &StimCmdEditor::OnAddWord);
        holderLayout->addWidget(add);
        rowLayout->addWidget(holder);
        rowLayout->addStretch(1);
        commands->addWidget(row);
        mRows.insert(channel, row);
        UpdateAddButton(channel);
    }
    channels->addStretch(1);
    commands->addStretch(1);
    // With the selection empty, this disables the form until a word is clicked.
    SyncCmdForm();
    return true;
}

void StimCmdEditor::OnGuiSelection()
{
    // Without tracking the words stay as they are, edits included, until the refresh button is
    // used.
    if (mUi->checkBox_Track->isChecked())
        Update(false);
}

// ---- Selection ----

bool StimCmdEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Returns false in all cases, so the fields still receive their events; the filter only adds
    // to what they do.
    if (mFormFields.contains(watched)) {
        // An entry ends when its field loses the focus or takes Return.
        if (event->type() == QEvent::FocusOut) {
            EndEntry();
            SyncCmdForm();
        }
        // Return shows what the words hold, whatever was typed.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                EndEntry();
                // Naming the field makes SyncCmdForm() replace its text although it has the focus.
                // For a combo box the cast gives null, and the form is synchronised as usual.
                SyncCmdForm(qobject_cast<QLineEdit*>(watched));
            }
        }
        return false;
    }
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field || !mWordFields.contains(field))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A plain click makes this word the whole selection; with Control held it toggles the word
        // and keeps the others.
        ApplySelection(field, static_cast<QMouseEvent*>(event)->modifiers().testFlag(Qt::ControlModifier));
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            SynchLineEdits({field});
        break;
    }
    case QEvent::FocusOut:
        // Leaving a word field shows the stored word in full form, so an unfinished or unreadable
        // text does not stay on screen.
        SynchLineEdits({field});
        break;
    default:
        break;
    }
    return false;
}

void StimCmdEditor::Restyle(QLineEdit* field, bool selected)
{
    if (IndexOf(field) == 0)
        field->setStyleSheet(selected ? SS_OpxCmdCur : SS_OpxCmd);
    else
        field->setStyleSheet(selected ? SS_StimCmdCur : SS_StimCmd);
}

// Word 0 fields go to a list of their own, which the form, deletion and moving do not use. Without
// Control the old selection is cleared first, so clicking a selected word again keeps it selected.
// The order of clicks matters: the first command word is the one the form compares the others
// with.
void StimCmdEditor::ApplySelection(QLineEdit* field, bool control)
{
    if (!control)
        ClearCurrent();
    QList<QLineEdit*>& selection = IndexOf(field) == 0 ? mSelCycleFields : mSelCmdFields;
    const bool deselect = control && selection.contains(field);
    if (deselect)
        selection.removeAll(field);
    else
        selection.append(field);
    Restyle(field, !deselect);
    SyncCmdForm();
    UpdateItmBtns();
}

// Also ends a running entry, since its kept words belong to the selection being dropped. The
// fields must still exist, as each gets its plain style back.
void StimCmdEditor::ClearCurrent()
{
    EndEntry();
    mUi->label_FormMsg->clear();
    for (QLineEdit* field : qAsConst(mSelCycleFields))
        field->setStyleSheet(SS_OpxCmd);
    for (QLineEdit* field : qAsConst(mSelCmdFields))
        field->setStyleSheet(SS_StimCmd);
    mSelCycleFields.clear();
    mSelCmdFields.clear();
    UpdateItmBtns();
}

// Moving needs exactly one selected word and never touches word 0. In a row of four words, word 1
// can go right only, word 2 both ways and word 3 left only.
void StimCmdEditor::UpdateItmBtns()
{
    mUi->button_Left->setEnabled(false);
    mUi->button_Right->setEnabled(false);
    mUi->button_Delete->setEnabled(!mSelCmdFields.isEmpty());
    unsigned int channel = 0;
    int index = 0;
    if (mSelCmdFields.size() == 1 && FieldWord(mSelCmdFields.first(), &channel, &index)) {
        mUi->button_Left->setEnabled(index > 1);
        mUi->button_Right->setEnabled(index < WordCount(channel) - 1);
    }
}

// ---- The bit-field form ----

void StimCmdEditor::SyncCmdForm(QLineEdit* shown)
{
    // Shows the bits shared by the selected words. It reads the fields' text, not mWords, so
    // SynchLineEdits() has to come first after a change of words.
    mUi->widget_CmdForm->setEnabled(!mSelCmdFields.isEmpty());
    SetCmdFormConnected(false);
    const QList<QComboBox*> combos{mUi->comboBox_Amplifier, mUi->comboBox_FastSettle, mUi->comboBox_Transition,
                                   mUi->comboBox_Polarity};
    // Masks and shifts are matched to the combo boxes by position; the three lists must keep the
    // same order.
    const quint32 comboMasks[] = {AmplifierMask, FastSettleMask, TransitionMask, PolarityMask};
    const int comboShifts[] = {15, 14, 13, 7};
    const auto setText = [shown](QLineEdit* field, const QString& text) {
        // Text being typed stays, until Return.
        if (!field->hasFocus() || field == shown)
            field->setText(text);
    };

    quint32 first = 0;
    if (mSelCmdFields.isEmpty()) {
        // The form keeps what it showed; it is disabled.
    } else if (!ParseWord(mSelCmdFields.first()->text(), &first)) {
        // Entry 2 is the blank one. An unreadable first word leaves nothing to show, so every
        // combo goes blank and the text fields are emptied.
        for (QComboBox* combo : combos)
            combo->setCurrentIndex(2);
        for (QLineEdit* field : {mUi->lineEdit_Delay, mUi->lineEdit_Amplitude, mUi->lineEdit_PhaseLen})
            setText(field, QString());
    } else {
        // The bits in which any further selected word differs from the first.
        quint32 mixed = 0;
        for (int i = 1; i < mSelCmdFields.size(); ++i) {
            quint32 word = 0;
            if (!ParseWord(mSelCmdFields.at(i)->text(), &word))
                break;
            // XOR leaves a 1 wherever two words differ. For 0x00040005 and 0x00040085 it gives
            // 0x80, bit 7, so the polarity combo goes blank while the other fields still show the
            // common values.
            mixed |= word ^ first;
        }
        for (int i = 0; i < combos.size(); ++i)
            combos[i]->setCurrentIndex(mixed & comboMasks[i] ? 2 : int((first >> comboShifts[i]) & 1u));
        setText(mUi->lineEdit_Delay, mixed & DelayMask ? QString() : FieldText(DelayMask, first));
        setText(mUi->lineEdit_Amplitude, mixed & AmplitudeMask ? QString() : FieldText(AmplitudeMask, first));
        setText(mUi->lineEdit_PhaseLen, mixed & PhaseLenMask ? QString() : FieldText(PhaseLenMask, first));
    }
    SetCmdFormConnected(true);
}

// Replaces only the bits under the mask. Delay 3 arrives as 0x300 and turns 0x00040005 into
// 0x00040305. Fields that no longer match a word are skipped. The line edits are not refreshed
// here; that is the caller's next step.
void StimCmdEditor::ChangeCmds(QList<QLineEdit*> fields, quint32 mask, quint32 value)
{
    for (QLineEdit* field : qAsConst(fields)) {
        unsigned int channel = 0;
        int index = 0;
        if (!field || !FieldWord(field, &channel, &index))
            continue;
        const quint32 word = (Word(channel, index) & ~mask) | (value & mask);
        qToLittleEndian(word, mWords[channel].data() + 4 * index);
    }
}

// Overwrites whatever was typed with the stored word and leaves the fields connected, whatever
// their state was before.
void StimCmdEditor::SynchLineEdits(QList<QLineEdit*> fields)
{
    SetLnEditsConnected(fields, false);
    for (QLineEdit* field : qAsConst(fields)) {
        unsigned int channel = 0;
        int index = 0;
        if (field && FieldWord(field, &channel, &index))
            field->setText(WordText(Word(channel, index)));
    }
    SetLnEditsConnected(fields, true);
}

// The order is fixed: words, then their fields, then the form that reads those fields. It clears
// the message line, so a message about the new value must be set after this call.
void StimCmdEditor::ApplyToSelection(quint32 mask, quint32 value)
{
    mUi->label_FormMsg->clear();
    ChangeCmds(mSelCmdFields, mask, value);
    SynchLineEdits(mSelCmdFields);
    SyncCmdForm();
}

void StimCmdEditor::ApplyComboIndex(int index, quint32 mask, int shift)
{
    // A combo choice is complete at once, so an unfinished text entry ends here and can no longer
    // be rolled back over it.
    EndEntry();
    // The empty entry stands for differing words: choosing it changes nothing.
    if (index == 0 || index == 1)
        ApplyToSelection(mask, quint32(index) << shift);
    else
        SyncCmdForm();
}

void StimCmdEditor::OnAmplifierChng(int index)
{
    ApplyComboIndex(index, AmplifierMask, 15);
}

void StimCmdEditor::OnFastSettleChng(int index)
{
    ApplyComboIndex(index, FastSettleMask, 14);
}

void StimCmdEditor::OnTransitionChng(int index)
{
    ApplyComboIndex(index, TransitionMask, 13);
}

void StimCmdEditor::OnPolarityChng(int index)
{
    ApplyComboIndex(index, PolarityMask, 7);
}

// Any mask other than delay or amplitude is treated as the phase length. The word 0x00040305 gives
// "03", "005" and, for its 4 ticks, "133".
QString StimCmdEditor::FieldText(quint32 mask, quint32 word)
{
    const auto padded = [](quint32 value, int digits) {
        return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
    };
    if (mask == DelayMask)
        return padded((word & DelayMask) >> 8, 2);
    if (mask == AmplitudeMask)
        return padded(word & AmplitudeMask, 3);
    return QString::number(UsFromTicks(word >> 16));
}

// Only reports; the words must already be restored and their fields refreshed, because the value
// named as held is read from the fields' text.
void StimCmdEditor::ShowRefused(const QLabel* caption, quint32 mask, const QString& typed, const QString& why)
{
    if (mSelCmdFields.isEmpty())
        return;
    // The value the selected words hold: one when they agree.
    QString held;
    quint32 first = 0;
    bool same = true;
    for (int i = 0; i < mSelCmdFields.size() && same; ++i) {
        quint32 word = 0;
        same = ParseWord(mSelCmdFields.at(i)->text(), &word) && (i == 0 || ((word ^ first) & mask) == 0);
        if (i == 0)
            first = word;
    }
    held = same ? QStringLiteral("hold %1").arg(FieldText(mask, first)) : QStringLiteral("keep their values");
    // The four texts go into one arg() call, which fills all places in one pass, so a "%3" typed
    // by the user is not taken for a place marker. Escaping shows a typed "<" as it is.
    mUi->label_FormMsg->setText(QStringLiteral("%1 [%2] was refused: %3. The words %4.")
                                    .arg(caption->text(), typed.toHtmlEscaped(), why, held));
}

QString StimCmdEditor::NotInRange(quint32 lowest, quint32 highest)
{
    return QStringLiteral("not a whole number from %1 to %2").arg(lowest).arg(highest);
}

// Called after ApplyToSelection(), which leaves the text of the focused field alone and clears the
// message line. This then replaces the typed number with the limit and says so.
void StimCmdEditor::ShowLimited(QLineEdit* field, const QLabel* caption, const QString& typed, const QString& held)
{
    if (mSelCmdFields.isEmpty())
        return;
    // setText emits no textEdited: nothing is applied again.
    field->setText(held);
    mUi->label_FormMsg->setText(QStringLiteral("%1 [%2] was limited to %3.")
                                    .arg(caption->text(), typed.toHtmlEscaped(), held));
}

// The restore comes first so that the message names the restored value. The typed text stays in
// the focused field, which lets the user go on typing from it.
void StimCmdEditor::RefuseEntry(const QLabel* caption, quint32 mask, const QString& typed, const QString& why)
{
    RestoreEntry();
    SyncCmdForm();
    ShowRefused(caption, mask, typed, why);
}

// Runs on each keystroke, so the words follow the typing. Text that is no number undoes the whole
// entry, while a number above MaxDelay is limited and applied.
void StimCmdEditor::OnDelayChng(QString text)
{
    BeginEntry(mUi->lineEdit_Delay);
    quint32 value = 0;
    if (!ParseDecimal(text, &value)) {
        RefuseEntry(mUi->label_2, DelayMask, text, NotInRange(0, MaxDelay));
        return;
    }
    const quint32 delay = std::min(value, quint32(MaxDelay));
    ApplyToSelection(DelayMask, delay << 8);
    if (delay != value)
        ShowLimited(mUi->lineEdit_Delay, mUi->label_2, text, QStringLiteral("%1").arg(delay, 2, 10, QLatin1Char('0')));
}

// Works as the delay does, but the amplitude starts at bit 0 and needs no shift.
void StimCmdEditor::OnAmplitudeChng(QString text)
{
    BeginEntry(mUi->lineEdit_Amplitude);
    quint32 value = 0;
    if (!ParseDecimal(text, &value)) {
        RefuseEntry(mUi->label_7, AmplitudeMask, text, NotInRange(0, MaxAmplitude));
        return;
    }
    const quint32 amplitude = std::min(value, quint32(MaxAmplitude));
    ApplyToSelection(AmplitudeMask, amplitude);
    if (amplitude != value)
        ShowLimited(mUi->lineEdit_Amplitude, mUi->label_7, text,
                    QStringLiteral("%1").arg(amplitude, 3, 10, QLatin1Char('0')));
}

void StimCmdEditor::OnPhaseLenChng(QString text)
{
    BeginEntry(mUi->lineEdit_PhaseLen);
    // A word lasts at least one tick: the shortest length is the one that
    // rounds to it.
    const long shortest = long(std::ceil(TickUs / 2.0f));
    // With a tick of 33.3 us half a tick is 16.65, so the shortest length accepted is 17; 16
    // rounds to no tick at all.
    const QString range = NotInRange(quint32(shortest), quint32(UsFromTicks(MaxPhaseTicks)));
    quint32 us = 0;
    if (!ParseDecimal(text, &us)) {
        RefuseEntry(mUi->label_6, PhaseLenMask, text, range);
        return;
    }
    const quint32 ticks = UsToTicks(us);
    // Typing "133" passes through "1" and "13", which are both refused here with the words
    // restored; the third digit then gives 4 ticks and is applied.
    if (ticks == 0) {
        RefuseEntry(mUi->label_6, PhaseLenMask, text,
                    QStringLiteral("a word lasts at least one tick of 33.3 us, typed as %1 or more").arg(shortest));
        return;
    }
    // A length that would leave charge-balanced words unbalanced is no
    // length to play (a phase cut short carries less charge than the one
    // that should cancel it).
    const QMap<unsigned int, QByteArray> start = EntryStart();
    // The new length is tried on a copy, in all selected words at once, so changing both phases of
    // a pulse together can pass where changing one would not. The comparison is with the words
    // from before the entry, not with the previous keystroke's.
    QMap<unsigned int, QByteArray> after = start;
    for (QLineEdit* field : qAsConst(mSelCmdFields)) {
        unsigned int channel = 0;
        int index = 0;
        if (FieldWord(field, &channel, &index)) {
            const quint32 word = (Word(channel, index) & ~PhaseLenMask) | (ticks << 16);
            qToLittleEndian(word, after[channel].data() + 4 * index);
        }
    }
    // Looks at each channel as a whole. A channel that was already unbalanced at the start is not
    // held to the rule.
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (ChargeBalanced(start.value(it.key())) && !ChargeBalanced(it.value())) {
            RefuseEntry(mUi->label_6, PhaseLenMask, text,
                        QStringLiteral("it would leave the charge-balanced words of %1 unbalanced")
                            .arg(VexaHardwareAddress::ToString(it.key(), true)));
            return;
        }
    }
    ApplyToSelection(PhaseLenMask, ticks << 16);
    // The length the words now hold may differ from the one typed: 120 is 3.6 ticks, becomes 4 and
    // is reported as 133, while 100 is 3 ticks, comes back as 100 and needs no message.
    const long held = UsFromTicks(ticks);
    if (ticks == MaxPhaseTicks && long(us) > held)
        ShowLimited(mUi->lineEdit_PhaseLen, mUi->label_6, text, QString::number(held));
    else if (long(us) != held)
        // Shown in the field once the entry ends: typing on stays possible.
        mUi->label_FormMsg->setText(QStringLiteral("%1 [%2] was changed to %3: a word lasts whole ticks of 33.3 us.")
                                        .arg(mUi->label_6->text(), text.toHtmlEscaped())
                                        .arg(held));
}

// ---- Typing, adding, deleting and moving words ----

void StimCmdEditor::OnFieldEdited(QString text)
{
    auto* field = qobject_cast<QLineEdit*>(sender());
    quint32 word = 0;
    unsigned int channel = 0;
    int index = 0;
    // Text that is no word keeps what is stored; Return shows it again.
    if (!field || !ParseWord(text, &word) || !FieldWord(field, &channel, &index))
        return;
    // The kept words of a form entry no longer describe the row once a word is typed directly. The
    // field's own text is left as typed: "0x1" already stores 0x00000001 while the user goes on.
    EndEntry();
    ChangeCmds({field}, 0xFFFFFFFFu, word);
    SyncCmdForm();
}

void StimCmdEditor::OnAddWord()
{
    // All "+" buttons share this slot; the channel property of the sender tells which row is
    // meant.
    const QObject* button = sender();
    const unsigned int channel = button ? ChannelOf(button) : 0;
    if (channel != 0 && mWords.contains(channel))
        AddCmd(channel);
}

void StimCmdEditor::AddCmd(unsigned int channel)
{
    EndEntry();
    QBoxLayout* row = RowLayout(channel);
    if (!mWords.contains(channel) || !row)
        return;
    const int n = WordCount(channel);
    // One request carries at most this many words; "+" is disabled there.
    if (n >= StimPattern::MaxRequestWords)
        return;
    // Dropping bytes beyond the last whole word makes the new zero word start at a multiple of
    // four.
    QByteArray& bytes = mWords[channel];
    bytes.truncate(4 * n);
    bytes.append(4, '\0');
    // Inserts in front of the "+" holder and the stretch. With three words the row has six items,
    // so the new field goes to position 4, which is where word 3 belongs.
    row->insertWidget(row->count() - 2, NewLineEdit(channel, 0, n));
    // A channel's first word gets the separator after it, so that word i
    // always sits at position i + 1.
    if (n == 0)
        row->insertWidget(1, CorvaneWidget::NewVLine(nullptr, SeparatorLength));
    // The added word may have been the last one allowed.
    UpdateAddButton(channel);
}

void StimCmdEditor::DelCmd(unsigned int channel, int index)
{
    EndEntry();
    // Word 0 is never deleted.
    if (index < 1)
        return;
    QBoxLayout* row = RowLayout(channel);
    if (!mWords.contains(channel) || !row)
        return;
    const int n = WordCount(channel);
    // Beyond the words sit the "+" holder and the stretch.
    if (index >= n)
        return;
    // The four bytes and the field must go together, or every later field would point at its
    // neighbour's word.
    mWords[channel].remove(4 * index, 4);

    QLayoutItem* item = row->takeAt(index + 1);
    // The field leaves both lists before it is deleted, so neither keeps a pointer to it.
    // OnDelSelected() works on its own copy of the selection for this reason.
    if (auto* field = qobject_cast<QLineEdit*>(item->widget())) {
        mWordFields.removeAll(field);
        mSelCmdFields.removeAll(field);
        field->removeEventFilter(this);
    }
    delete item->widget();
    delete item;

    // The words behind the gap move down by one. Deleting word 2 of four leaves the former word 3
    // at position 3, and it gets index 2.
    for (int p = index + 1; p <= n - 1; ++p)
        row->itemAt(p)->widget()->setProperty(IndexProp, p - 1);
    UpdateItmBtns();
    UpdateAddButton(channel);
}

void StimCmdEditor::OnDelSelected()
{
    // Each field's channel and index are read when its turn comes, so the
    // selected words go whatever order they were selected in.
    const QList<QLineEdit*> selected = mSelCmdFields;
    // Of the selected words 1 and 3, if 1 goes first, the other has already been renumbered to 2
    // when its index is read. The membership test skips fields that are no longer in a row.
    for (int i = selected.size() - 1; i >= 0; --i) {
        QLineEdit* field = selected.at(i);
        if (mWordFields.contains(field))
            DelCmd(ChannelOf(field), IndexOf(field));
    }
    mSelCmdFields.clear();
    UpdateItmBtns();
    SyncCmdForm();
}

// The target is the index the word has afterwards. In A B C D, moving 1 to 3 takes out B, leaving
// A C D, and inserts it at 3, giving A C D B. Requests touching word 0 or going past the end
// change nothing.
void StimCmdEditor::MoveCmd(unsigned int channel, int from, int to)
{
    EndEntry();
    QBoxLayout* row = RowLayout(channel);
    const int n = WordCount(channel);
    if (from != to && from >= 1 && to >= 1 && mWords.contains(channel) && row && from < n && to < n) {
        QByteArray& bytes = mWords[channel];
        const QByteArray word = bytes.mid(4 * from, 4);
        bytes.remove(4 * from, 4);
        bytes.insert(4 * to, word);
        // takeAt() runs before insertItem(), so the target position is counted in the shortened
        // row, just as the bytes were inserted into the shortened array.
        row->insertItem(to + 1, row->takeAt(from + 1));
        // Renumbers every word after the first from its position. The field object itself is
        // moved, so the selection and its style stay with the word.
        for (int p = 2; p <= n; ++p)
            row->itemAt(p)->widget()->setProperty(IndexProp, p - 1);
    }
    UpdateItmBtns();
}

void StimCmdEditor::OnMoveWordL()
{
    // The buttons are off unless one word is selected, and MoveCmd() itself turns down a move from
    // 1 to 0.
    if (mSelCmdFields.size() != 1)
        return;
    QLineEdit* field = mSelCmdFields.first();
    MoveCmd(ChannelOf(field), IndexOf(field), IndexOf(field) - 1);
}

void StimCmdEditor::OnMoveWordR()
{
    if (mSelCmdFields.size() != 1)
        return;
    QLineEdit* field = mSelCmdFields.first();
    // Past the last word MoveCmd() does nothing, so the limit need not be tested here.
    MoveCmd(ChannelOf(field), IndexOf(field), IndexOf(field) + 1);
}

// ---- Playing ----

void StimCmdEditor::PlayStim()
{
    // Sends the words as edited here, not the pattern's own, and only for channels whose box is
    // checked. Unchecking a channel keeps its words for a later play.
    QMap<unsigned int, QByteArray> words;
    for (QCheckBox* box : qAsConst(mChannelBoxes)) {
        const unsigned int channel = ChannelOf(box);
        if (box->isChecked() && channel != 0 && mWords.contains(channel))
            words.insert(channel, mWords.value(channel));
    }
    // The player reports a failure to enable stimulation only by its
    // signals, with the list left empty: the message line tells it, as no
    // other panel does for a play of this editor.
    QStringList errors;
    if (!mPlayer->Play(words, errors, 0) && errors.isEmpty())
        mUi->label_FormMsg->setText(StimPlayer::EnableFailureText());
    // The dialog is shown for listed errors only; the list is joined with line breaks in markup,
    // which the box shows as one error per line.
    if (errors.isEmpty())
        return;
    QMessageBox box;
    box.setWindowTitle(tr("Stimulation Error"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-error.png")));
    box.setText(tr("The following errors occurred:<br>%1").arg(errors.join(QStringLiteral("<br>"))));
    box.setStandardButtons(QMessageBox::Ok);
    CorvanePrompt::Current()->Exec(&box);
}

void StimCmdEditor::StopStim()
{
    mPlayer->StopAllStim();
}
