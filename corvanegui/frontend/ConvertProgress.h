// The small window a host shows while it converts or merges recording
// files: a titled frame, a progress bar that runs busy or shows a
// percentage, and one line of status text. The host drives it entirely
// through the setters; the window has no timers or signals of its own.
#pragma once

#include <QDialog>
#include <QString>

class Ui_ConvertProgress;

class ConvertProgress : public QDialog
{
    Q_OBJECT
public:
    explicit ConvertProgress(QWidget* parent = nullptr);
    ~ConvertProgress() override;

    // Busy mode: the bar's range 0..0.
    void SetContinuous();
    // Percentage mode over [lowest, highest], which also bound SetPercent.
    void SetMinMaxPercent(int lowest, int highest);
    // The value, raised to the lowest bound, then lowered to the highest.
    void SetPercent(int percent);
    void SetStatusText(QString text);
    void SetStatusTitle(QString title);

private:
    Ui_ConvertProgress* mUi;
    int mMinPercent = 0;
    int mMaxPercent = 0;
};
