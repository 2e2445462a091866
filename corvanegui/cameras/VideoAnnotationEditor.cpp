/*
 * Copies the note and scores of one frame record into the edit fields and back. Changing frame,
 * loading a file and resetting all fill the fields through Reset, while Save moves them into the
 * record and then has the metadata write its file. The record is looked up anew from the frame
 * number each time, so no pointer is held across a load, which deletes the old records.
 */
#include "VideoAnnotationEditor.h"

#include "CorvanePrompt.h"
#include "VideoFrameMetadata.h"
#include "VideoMetadata.h"
#include "ui_VideoAnnotationEditor.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

const QString kKey1 = QStringLiteral("key1");
const QString kKey2 = QStringLiteral("key2");

// Scores are stored without spaces.
QString ScoreText(QString text)
{
    return text.replace(QLatin1Char(' '), QLatin1Char('_'));
}

} // namespace

VideoAnnotationEditor::VideoAnnotationEditor(VideoMetadata* metadata, QWidget* parent)
    : QWidget(parent), mMetadata(metadata), mUi(new Ui_VideoAnnotationEditor)
{
    mUi->setupUi(this);
    SetConnected(true);
}

VideoAnnotationEditor::~VideoAnnotationEditor()
{
    SetConnected(false);
    delete mUi;
}

void VideoAnnotationEditor::SetConnected(bool connected)
{
    // Old connections go first, so a second call with true does not make one press run Save twice.
    for (const QMetaObject::Connection& c : qAsConst(mConnections))
        disconnect(c);
    mConnections.clear();
    if (!connected)
        return;
    mConnections << connect(mUi->btn_Save, &QPushButton::pressed, this, &VideoAnnotationEditor::Save)
                 << connect(mUi->btn_Clear, &QPushButton::pressed, this, &VideoAnnotationEditor::Clear)
                 << connect(mUi->btn_Reset, &QPushButton::pressed, this, &VideoAnnotationEditor::Reset);
    if (mMetadata)
        mConnections << connect(mMetadata, &VideoMetadata::FileLoaded, this, &VideoAnnotationEditor::OnFileLoaded);
}

void VideoAnnotationEditor::SetEnabled(bool isPlaying)
{
    setEnabled(!isPlaying);
}

VideoFrameMetadata* VideoAnnotationEditor::EditedRecord() const
{
    // Viewer frame 1 is index 0; past the last record FrameData gives null.
    return mMetadata && mEditedFrameNo >= 1 ? mMetadata->FrameData(mEditedFrameNo - 1) : nullptr;
}

bool VideoAnnotationEditor::HasUnsavedEdits() const
{
    const VideoFrameMetadata* record = EditedRecord();
    return record && (mUi->edit_Annotation->toPlainText() != record->Note() ||
                      mUi->edit_Score1->text() != record->Val(kKey1) || mUi->edit_Score2->text() != record->Val(kKey2));
}

bool VideoAnnotationEditor::AskKeepChanges()
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Unsaved Changes"));
    box.setText(QStringLiteral("Unsaved Changes To Annotation"));
    // Added in this order so that a box closed without a choice (code 0)
    // drops the edits.
    QPushButton* ignore = box.addButton(QStringLiteral("Ignore Changes"), QMessageBox::RejectRole);
    QPushButton* keep = box.addButton(QStringLiteral("Keep Changes"), QMessageBox::AcceptRole);
    box.setDefaultButton(keep);
    const int code = CorvanePrompt::Current()->Exec(&box);
    return CorvanePrompt::Chosen(box, code, {ignore, keep}) == keep;
}

void VideoAnnotationEditor::OnFrameChange(int frameNo)
{
    if (frameNo == mEditedFrameNo)
        return;
    const int records = mMetadata ? mMetadata->FrameCount() : 0;
    // With 10 records, frames 0 to 10 pass and 11 ends here. The number is set to -1 before Reset,
    // which then finds no record and empties the fields.
    if (frameNo < 0 || frameNo - 1 >= records) {
        mEditedFrameNo = -1;
        Reset();
        return;
    }
    // This must come before the number changes: both calls work on the record that mEditedFrameNo
    // still names.
    if (HasUnsavedEdits() && AskKeepChanges())
        Save();
    mEditedFrameNo = frameNo;
    Reset();
}

void VideoAnnotationEditor::OnFileLoaded(QString)
{
    // The frame number is kept, so the fields show the same position in the newly loaded file.
    Reset();
}

void VideoAnnotationEditor::Save()
{
    VideoFrameMetadata* record = EditedRecord();
    if (!record)
        return;
    // Until SaveToFile these setters change the record in memory only.
    record->SetNote(mUi->edit_Annotation->toPlainText());
    record->SetVal(kKey1, ScoreText(mUi->edit_Score1->text()));
    record->SetVal(kKey2, ScoreText(mUi->edit_Score2->text()));
    mMetadata->SaveToFile();
    // The fields show what was stored (spaces in scores become "_"), so
    // that a saved frame has no unsaved edits.
    Reset();
}

void VideoAnnotationEditor::Reset()
{
    const VideoFrameMetadata* record = EditedRecord();
    mUi->edit_Annotation->setPlainText(record ? record->Note() : QString());
    mUi->edit_Score1->setText(record ? record->Val(kKey1) : QString());
    mUi->edit_Score2->setText(record ? record->Val(kKey2) : QString());
}

void VideoAnnotationEditor::Clear()
{
    // Empties the fields but not the record: Reset brings the stored text back, and Save makes the
    // clearing last.
    mUi->edit_Annotation->clear();
    mUi->edit_Score1->clear();
    mUi->edit_Score2->clear();
}
