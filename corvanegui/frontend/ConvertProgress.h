// The small window a host shows while it converts or merges recording
// files: a titled frame, a progress bar that runs busy or shows a
// percentage, and the status text (one line or a few, the window as wide
// as the longest). The host drives it entirely through the setters; the
// window has no timers or signals of its own.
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
    // Moves a box the host shows while this window is up (the result of the
    // work) where it covers none of it: below, else above, else beside it.
    // Centred over the host's window, as a box opens by default, the result
    // hid the bar and the last status.
    void PlaceClear(QWidget* box) const;

private:
    Ui_ConvertProgress* mUi;
    int mMinPercent = 0;
    int mMaxPercent = 0;
};
