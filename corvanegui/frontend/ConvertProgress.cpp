#include "ConvertProgress.h"

#include "ui_ConvertProgress.h"

ConvertProgress::ConvertProgress(QWidget* parent) : QDialog(parent), mUi(new Ui_ConvertProgress)
{
    mUi->setupUi(this);
    SetContinuous();
}

ConvertProgress::~ConvertProgress()
{
    delete mUi;
}

void ConvertProgress::SetContinuous()
{
    mUi->progressBar->setRange(0, 0);
    update();
}

void ConvertProgress::SetMinMaxPercent(int lowest, int highest)
{
    mMinPercent = lowest;
    mMaxPercent = highest;
    mUi->progressBar->setRange(lowest, highest);
    update();
}

void ConvertProgress::SetPercent(int percent)
{
    // Until a range is given both bounds are 0, so the busy bar stays busy.
    if (percent < mMinPercent)
        percent = mMinPercent;
    if (percent > mMaxPercent)
        percent = mMaxPercent;
    mUi->progressBar->setValue(percent);
    update();
}

void ConvertProgress::SetStatusText(QString text)
{
    mUi->label->setText(text);
}

void ConvertProgress::SetStatusTitle(QString title)
{
    mUi->groupBox->setTitle(title);
}
