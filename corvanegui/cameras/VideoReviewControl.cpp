/*
 * Assembles the review panel and links its widgets by signals, so that the viewer's file, frame
 * and play state reach the list and editor, and a frame picked in the list reaches the viewer.
 * Choosing a file runs the viewer's SetFile, whose signals have already been delivered to those
 * receivers when OnFileSelect records the path and UpdateUI shows or hides the panes.
 */
#include "VideoReviewControl.h"

#include "CorvanePrompt.h"
#include "VideoAnnotationEditor.h"
#include "VideoAnnotationList.h"
#include "VideoPlaybackViewer.h"
#include "ui_VideoReviewControl.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kSelectFile = QStringLiteral("<select file>");

} // namespace

VideoReviewControl::VideoReviewControl(QWidget* parent) : QWidget(parent), mUi(new Ui_VideoReviewControl)
{
    mUi->setupUi(this);
    mViewer = new VideoPlaybackViewer(nullptr);
    mList = new VideoAnnotationList(nullptr);
    // The list has to exist before the editor, which is given the list's metadata.
    mEditor = new VideoAnnotationEditor(mList->Metadata(), nullptr);
    mUi->layout_PlayAndComment->insertWidget(1, mViewer);
    // Index 4 counts the viewer inserted just before, so the order of these two inserts matters.
    // Inserting into the form's layouts also gives the widgets their parents.
    mUi->layout_PlayAndComment->insertWidget(4, mEditor);
    mUi->layout_AnnotationList->insertWidget(0, mList, 1);
    mUi->splitter->setStretchFactor(0, 0);
    mUi->splitter->setStretchFactor(1, 1);
    mUi->label_FilePath->setText(kSelectFile);
    SetConnected(true);
    UpdateUI();
}

VideoReviewControl::~VideoReviewControl()
{
    // The child widgets outlive this body, being deleted by QWidget's destructor, so the links
    // between them are cut first.
    SetConnected(false);
    delete mUi;
}

void VideoReviewControl::SetConnected(bool connected)
{
    // Old links go first in either case, so a second SetConnected(true) does not double the
    // deliveries. A pick in the list goes to the viewer before the editor, so the viewer's own
    // FrameChanged, with the clamped number, arrives before the list's.
    for (const QMetaObject::Connection& c : qAsConst(mConnections))
        disconnect(c);
    mConnections.clear();
    if (!connected)
        return;
    // Qt delivers a signal to its receivers in this order.
    mConnections << connect(mUi->btn_FileSelect, &QPushButton::pressed, this, &VideoReviewControl::OnFileSelect)
                 << connect(mViewer, &VideoPlaybackViewer::PlayToggled, mEditor, &VideoAnnotationEditor::SetEnabled)
                 << connect(mViewer, &VideoPlaybackViewer::PlayToggled, mList, &VideoAnnotationList::SetEnabled)
                 << connect(mViewer, &VideoPlaybackViewer::FrameChanged, mEditor,
                            &VideoAnnotationEditor::OnFrameChange)
                 << connect(mViewer, &VideoPlaybackViewer::FrameChanged, mList, &VideoAnnotationList::OnFrameChange)
                 << connect(mViewer, &VideoPlaybackViewer::FileLoaded, mList, &VideoAnnotationList::OnFileLoaded)
                 << connect(mList, &VideoAnnotationList::FrameChanged, mViewer, &VideoPlaybackViewer::OnFrameChange)
                 << connect(mList, &VideoAnnotationList::FrameChanged, mEditor,
                            &VideoAnnotationEditor::OnFrameChange);
}

void VideoReviewControl::OnFileSelect()
{
    const QString dir =
        mCurrentFilePath.isEmpty() ? QDir::homePath() : QFileInfo(mCurrentFilePath).absolutePath();
    const QString path = CorvanePrompt::Current()->OpenFileName(this, QStringLiteral("Select AVI File"), dir,
                                                                QStringLiteral("Video files (*avi *mp4);;"));
    // Choosing the loaded video again keeps its position instead of reloading it.
    if (path == mCurrentFilePath)
        return;
    if (mViewer->SetFile(path)) {
        mCurrentFilePath = path;
        mUi->label_FilePath->setText(path);
    } else {
        // SetFile has already unloaded the previous video, so its path must go too. A refused file
        // can then be chosen again and is tried anew.
        mCurrentFilePath.clear();
        mUi->label_FilePath->setText(kSelectFile);
    }
    UpdateUI();
}

void VideoReviewControl::UpdateUI()
{
    // Asks the viewer rather than mCurrentFilePath, so a video loaded directly through Viewer()
    // counts too, once this is called.
    const bool loaded = !mViewer->VideoFilePath().isEmpty();
    for (QWidget* w : {static_cast<QWidget*>(mList), static_cast<QWidget*>(mEditor), mUi->widget_Spacer1,
                       mUi->widget_Spacer2})
        w->setVisible(loaded);
    mUi->splitter->setSizes({100, loaded ? 1000 : 0});
    mList->setMinimumWidth(loaded ? 600 : 0);
}
