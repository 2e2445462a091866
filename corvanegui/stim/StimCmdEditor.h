// The raw command-word editor: channel by channel, the 32-bit stimulation
// command words of the items selected in the pattern editor's preview, as
// hexadecimal fields. Words are typed one by one, or changed bit field by
// bit field for every selected word at once through the form below them;
// words are added, deleted and moved, and the words of the checked channels
// are played as they stand through the stimulation player.
//
// The words are the editor's own copy: no pattern ever changes. A rebuild
// (Refresh, or the pattern editor's selection while tracking) takes them
// afresh from the patterns and drops every edit, selection and unchecked
// box.
//
// Word 0 of a channel is its cycle word: it is shown first, can be typed
// into but is never decoded, deleted or moved. Each word field carries its
// channel and its index in the channel's words as dynamic properties, and
// the index always equals the word's position.
//
// GUI thread only. The pattern editor and the player are borrowed and
// outlive the editor.
#pragma once

#include "CorvaneWidget.h"
#include "StimItem.h"

#include <QByteArray>
#include <QList>
#include <QMap>

#include <memory>

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StimEditUI;
class StimPlayer;
class Ui_StimCmdEditor;

class StimCmdEditor : public CorvaneWidget
{
    Q_OBJECT
public:
    static const QString Key_Track;    // "Prp_TrackStimGUI"
    static const QString Prp_Channel;  // "Prp_StimChannel": channel address, unsigned
    static const QString Prp_CmdIdx;   // "Prp_StimWordIdx": index of the word in its channel, int
    static const QString SS_OpxCmd;
    static const QString SS_OpxCmdCur;
    static const QString SS_StimCmd;
    static const QString SS_StimCmdCur;

    // One tick of the 30 kHz processor clock in µs, in single precision.
    static constexpr float TickUs = 33.333332f;
    static constexpr quint32 MaxPhaseTicks = 0xFFFFu;
    static constexpr unsigned int MaxAmplitude = 127;
    static constexpr unsigned int MaxDelay = 31;

    // Bit fields of a command word (words 1 and above).
    static constexpr quint32 AmplitudeMask = 0x0000007Fu;
    static constexpr quint32 PolarityMask = 0x00000080u;
    static constexpr quint32 DelayMask = 0x00001F00u;
    static constexpr quint32 TransitionMask = 0x00002000u;
    static constexpr quint32 FastSettleMask = 0x00004000u;
    static constexpr quint32 AmplifierMask = 0x00008000u;
    static constexpr quint32 PhaseLenMask = 0xFFFF0000u;

    // Throws CorvaneException for a null cache, pattern editor or player.
    StimCmdEditor(VexaCache* cache, StimEditUI* editor, StimPlayer* player, QWidget* parent,
                  QMap<QString, QVariant> settings);
    ~StimCmdEditor() override;

    // Never consumes an event.
    bool eventFilter(QObject* watched, QEvent* event) override;
    QMap<QString, QVariant> Settings() const override;
    void LoadSettings(QMap<QString, QVariant> settings) override;

    // ---- What the editor holds ----
    Ui_StimCmdEditor* Form() const { return mUi.get(); }
    QList<StimItem> Items() const { return mItems; }
    QMap<unsigned int, QByteArray> Words() const { return mWords; }
    QList<QLineEdit*> WordFields() const { return mWordFields; }
    QList<QCheckBox*> ChannelBoxes() const { return mChannelBoxes; }
    QWidget* Row(unsigned int channel) const { return mRows.value(channel); }
    QList<QLineEdit*> SelectedCycleFields() const { return mSelCycleFields; }
    QList<QLineEdit*> SelectedCmdFields() const { return mSelCmdFields; }
    // The channel's "+" button, null for a channel not shown.
    QPushButton* AddButton(unsigned int channel) const;

    // ---- Text forms of the fields ----
    // A word as "0x" and eight lower-case hexadecimal digits.
    static QString WordText(quint32 word);
    // An unsigned 32-bit hexadecimal number, with or without "0x".
    static bool ParseWord(const QString& text, quint32* word);
    // An unsigned 32-bit decimal number.
    static bool ParseDecimal(const QString& text, quint32* value);
    // Phase length: µs to ticks (the nearest, at most 65,535) and back
    // (rounded to the nearest µs).
    static quint32 UsToTicks(quint32 us);
    static long UsFromTicks(quint32 ticks);

public slots:
    bool Update(bool force) override;
    bool Update() { return Update(false); }
    void Synch() { Update(false); }
    void OnGuiSelection();

    void OnAmplifierChng(int index);
    void OnFastSettleChng(int index);
    void OnTransitionChng(int index);
    void OnPolarityChng(int index);
    void OnDelayChng(QString text);
    void OnAmplitudeChng(QString text);
    void OnPhaseLenChng(QString text);
    void OnFieldEdited(QString text);
    void OnAddWord();
    void OnDelSelected();
    void OnMoveWordR();
    void OnMoveWordL();
    void PlayStim();
    void StopStim();

protected:
    void SetupUI();
    void Connect();
    void SetCmdFormConnected(bool connected);
    void SetLnEditConnected(QLineEdit* field, bool connected);
    void SetLnEditsConnected(QList<QLineEdit*> fields, bool connected);
    QLineEdit* NewLineEdit(unsigned int channel, quint32 word, int index);
    void ChangeCmds(QList<QLineEdit*> fields, quint32 mask, quint32 value);
    void SynchLineEdits(QList<QLineEdit*> fields);
    // shown: a form field that shows the words' value even with the focus
    // (Return pressed in it).
    void SyncCmdForm(QLineEdit* shown = nullptr);
    void AddCmd(unsigned int channel);
    void DelCmd(unsigned int channel, int index);
    void MoveCmd(unsigned int channel, int from, int to);
    void ClearCurrent();
    void UpdateItmBtns();

private:
    // A combo box's entry (0 or 1) into the selected words at shift.
    void ApplyComboIndex(int index, quint32 mask, int shift);
    // A form field's value into the selected words, then the form again.
    void ApplyToSelection(quint32 mask, quint32 value);
    // A typed value beyond its field's bits: the field shows what the words
    // hold now, while it is typed in too, and the message line says so.
    void ShowLimited(QLineEdit* field, const QLabel* caption, const QString& typed, const QString& held);
    // A form text refused, and why: the message line says so and what the
    // selected words hold.
    void ShowRefused(const QLabel* caption, quint32 mask, const QString& typed, const QString& why);
    static QString NotInRange(quint32 lowest, quint32 highest);
    // An entry is the typing into one form text field from its first key to
    // Return, the loss of its focus or any other edit: a text refused on
    // the way puts back the selected words as they were when it began.
    void BeginEntry(QLineEdit* field);
    void EndEntry() { mEntryField = nullptr; }
    QMap<unsigned int, QByteArray> EntryStart() const;
    void RestoreEntry();
    void RefuseEntry(const QLabel* caption, quint32 mask, const QString& typed, const QString& why);
    // Whether words (word 0 first) carry as much charge of one sign as of
    // the other, as a pattern's own words do.
    static bool ChargeBalanced(const QByteArray& bytes);
    // A bit field of a word as the form shows it.
    static QString FieldText(quint32 mask, quint32 word);
    void ApplySelection(QLineEdit* field, bool control);
    QBoxLayout* RowLayout(unsigned int channel) const;
    int WordCount(unsigned int channel) const;
    quint32 Word(unsigned int channel, int index) const;
    // The field's channel and index when they name a word held now.
    bool FieldWord(QLineEdit* field, unsigned int* channel, int* index) const;
    // "+" stays enabled while one more word fits a request.
    void UpdateAddButton(unsigned int channel);
    static void Restyle(QLineEdit* field, bool selected);
    static void ClearLayout(QLayout* layout);

    struct HeldWord
    {
        unsigned int channel;
        int index;
        quint32 word;
    };

    StimEditUI* mEditor;
    StimPlayer* mPlayer;
    QLineEdit* mEntryField = nullptr;
    QList<HeldWord> mEntryWords;
    QList<StimItem> mItems;
    QMap<unsigned int, QByteArray> mWords;
    QMap<unsigned int, QWidget*> mRows;
    QList<QLineEdit*> mWordFields;
    QList<QCheckBox*> mChannelBoxes;
    QList<QLineEdit*> mSelCycleFields;
    QList<QLineEdit*> mSelCmdFields;
    QList<QObject*> mFormFields;
    std::unique_ptr<Ui_StimCmdEditor> mUi;
};
