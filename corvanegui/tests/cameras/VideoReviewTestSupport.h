// What the video review tests share: videos written with the cameras'
// writer whose frame i carries serial i, their metadata files with one line
// per frame, reading what the playback viewer shows, and the review panel
// on such a video with a scripted prompt.
#pragma once

#include "CorvaneFrameCode.h"
#include "CorvaneScriptedPrompt.h"
#include "CorvaneVideoWriter.h"
#include "TestUtil.h"
#include "VideoAnnotationEditor.h"
#include "VideoAnnotationList.h"
#include "VideoFrameMetadata.h"
#include "VideoMetadata.h"
#include "VideoPlaybackViewer.h"
#include "VideoReviewControl.h"
#include "VideoTestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest/QTest>

#include <opencv2/core/mat.hpp>

#include <gtest/gtest.h>

#include <ostream>

namespace VideoReview {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Format
{
    const char* name;
    const char* extension;
    const char* fourcc;
};

const Format kFormats[] = {{"Avi", "avi", "MJPG"}, {"Mp4", "mp4", "mp4v"}};

// frames frames, frame i carrying serial i, at fps.
inline void WriteVideo(const QString& path, const Format& format, int frames, double fps = 30.0)
{
    CorvaneVideoWriter writer;
    const char* c = format.fourcc;
    ASSERT_TRUE(writer.open(path, CorvaneVideoWriter::fourcc(c[0], c[1], c[2], c[3]), fps, cv::Size(kWidth, kHeight)));
    for (int i = 0; i < frames; ++i) {
        cv::Mat frame(kHeight, kWidth, CV_8UC3, cv::Scalar(40, 90, 160));
        CorvaneFrameCode::Stamp(frame, quint32(i), false, 0);
        writer.write(frame);
    }
    writer.release();
}

// The processor clock of record k in the files of WriteMetadata.
inline unsigned ClockOf(int k)
{
    return 1000u * unsigned(k) + 7u;
}

// A note and the two scores of a record.
struct Annotation
{
    QString note, score1, score2;
};

// A metadata file as the recorder writes it: the header, then one line
// per frame, records numbered from 0; annotated records as a reviewer
// left them.
inline void WriteMetadata(const QString& path, int frames, const QMap<int, Annotation>& annotations = {})
{
    QByteArray text = "#" + QByteArray(99, '=') + "\n#\n# [Video Recording Metada File]\n#\n";
    text += VideoFrameMetadata::ColumnHeaders().toLatin1();
    text += "#" + QByteArray(99, '=') + "\n";
    for (int k = 0; k < frames; ++k) {
        const Annotation a = annotations.value(k);
        QMap<QString, QString> pairs;
        if (annotations.contains(k))
            pairs = {{"key1", a.score1}, {"key2", a.score2}};
        text += VideoFrameMetadata::ToString(k, ClockOf(k), k ? 33.3f : 0.0f, k ? 33.0f : 0.0f, 4.0f, a.note, pairs)
                    .toLatin1() +
                "\n";
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(text), text.size());
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline QLabel* Picture(QWidget* viewer)
{
    return viewer->findChild<QLabel*>(QStringLiteral("label_VideoImage"));
}

// The serial of the picture shown; -1 when no picture is shown.
inline int64_t ShownSerial(QWidget* viewer)
{
    const QPixmap pixmap = Picture(viewer)->pixmap(Qt::ReturnByValue);
    if (pixmap.isNull())
        return -1;
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB888).rgbSwapped();
    const cv::Mat bgr(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
                      size_t(image.bytesPerLine()));
    return SerialOf(bgr);
}

// A button acts as soon as it is pressed.
inline void Press(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
}

// Saves the widget as the screen shows it when CORVANE_SCREENSHOT_DIR is set.
inline void SaveScreenshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}


// The review panel, shown, with a prompt that answers from a script, on a
// folder holding clip.avi (60 frames) and clip.vmd.
class ReviewFixture : public ::testing::Test
{
protected:
    static constexpr int kFrames = 60;

    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        ASSERT_NO_FATAL_FAILURE(WriteVideo(Clip(), kFormats[0], kFrames));
        ASSERT_NO_FATAL_FAILURE(WriteMetadata(Meta(), kFrames, Annotations()));
        panel.resize(1600, 1000);
        panel.show();
    }
    // What clip.vmd holds before the test.
    virtual QMap<int, Annotation> Annotations() const { return {}; }

    QString Clip() const { return mDir.filePath(QStringLiteral("clip.avi")); }
    QString Meta() const { return mDir.filePath(QStringLiteral("clip.vmd")); }

    // Browse, answered with path (empty: cancelled).
    void Browse(const QString& path)
    {
        prompt.AnswerFiles(path.isEmpty() ? QStringList() : QStringList{path});
        Press(panel.findChild<QPushButton*>(QStringLiteral("btn_FileSelect")));
        QCoreApplication::processEvents();
    }
    void Load()
    {
        ASSERT_NO_FATAL_FAILURE(Browse(Clip()));
        ASSERT_EQ(panel.Viewer()->VideoFilePath(), Clip());
    }
    VideoPlaybackViewer* Viewer() { return panel.Viewer(); }
    void GoTo(int frame)
    {
        Viewer()->findChild<QLineEdit*>(QStringLiteral("edit_FrameNumber"))->setText(QString::number(frame));
        Press(Viewer()->findChild<QPushButton*>(QStringLiteral("btn_GotoFrame")));
    }
    QPushButton* ViewerButton(const char* name) { return Viewer()->findChild<QPushButton*>(QLatin1String(name)); }
    QPushButton* EditorButton(const char* name) { return panel.Editor()->findChild<QPushButton*>(QLatin1String(name)); }
    QTableWidget* Table() { return panel.List()->findChild<QTableWidget*>(QStringLiteral("table_Notes")); }
    QPlainTextEdit* NoteField() { return panel.Editor()->findChild<QPlainTextEdit*>(QStringLiteral("edit_Annotation")); }
    QLineEdit* Score(int n)
    {
        return panel.Editor()->findChild<QLineEdit*>(n == 1 ? QStringLiteral("edit_Score1") : QStringLiteral("edit_Score2"));
    }
    void Type(const QString& note, const QString& score1, const QString& score2)
    {
        NoteField()->setPlainText(note);
        Score(1)->setText(score1);
        Score(2)->setText(score2);
    }
    Annotation Fields() { return {NoteField()->toPlainText(), Score(1)->text(), Score(2)->text()}; }
    // The table's cells, row by row, columns joined by "|".
    QStringList Rows()
    {
        QStringList rows;
        for (int r = 0; r < Table()->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < Table()->columnCount(); ++c)
                cells << (Table()->item(r, c) ? Table()->item(r, c)->text() : QStringLiteral("<none>"));
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }
    // The frame column of the selected row; empty when none is selected.
    QString SelectedFrame()
    {
        const QList<QTableWidgetItem*> items = Table()->selectedItems();
        return items.isEmpty() ? QString() : Table()->item(items.first()->row(), 0)->text();
    }
    // A user's click on a row.
    void ClickRow(int row)
    {
        ASSERT_LT(row, Table()->rowCount());
        const QRect rect = Table()->visualItemRect(Table()->item(row, 0));
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // A record as the file on disk holds it.
    Annotation Stored(int record)
    {
        VideoMetadata m;
        if (!m.SetFile(Meta()) || !m.FrameData(record))
            return {QStringLiteral("<no record>"), {}, {}};
        const VideoFrameMetadata* f = m.FrameData(record);
        return {f->Note(), f->Val(QStringLiteral("key1")), f->Val(QStringLiteral("key2"))};
    }
    // The next unsaved-changes box answered with the button of that text,
    // clicked as a user clicks it; its buttons are noted.
    void AnswerBox(const QString& button)
    {
        prompt.AnswerWith([this, button](QDialog* d) {
            auto* box = qobject_cast<QMessageBox*>(d);
            if (!box)
                return int(QDialog::Rejected);
            for (QAbstractButton* b : box->buttons()) {
                boxButtons << QStringLiteral("%1:%2").arg(b->text()).arg(int(box->buttonRole(b)));
                if (b->text() == button)
                    b->click();
            }
            return box->result();
        });
    }
    int Questions(const QString& title)
    {
        int n = 0;
        for (const CorvaneScriptedPrompt::Question& q : prompt.Questions())
            n += q.title == title;
        return n;
    }

    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
    QTemporaryDir mDir;
    VideoReviewControl panel;
    QStringList boxButtons;
};

inline bool operator==(const Annotation& a, const Annotation& b)
{
    return a.note == b.note && a.score1 == b.score1 && a.score2 == b.score2;
}

inline std::ostream& operator<<(std::ostream& os, const Annotation& a)
{
    return os << "{" << a.note.toStdString() << " | " << a.score1.toStdString() << " | " << a.score2.toStdString()
              << "}";
}

} // namespace VideoReview
