// The small battery gauge of a front-end window: a name beside a battery
// outline whose bar shows the charge in red, orange or green. It only draws
// what it is given; BatteryIndicator decides what and when.
#pragma once

#include <QString>
#include <QWidget>

class BatteryWidget : public QWidget
{
    Q_OBJECT
public:
    // The name is drawn left of the battery; scale multiplies every length.
    BatteryWidget(QString name, float scale);

    // Unclamped: anything below 0 draws as 0 %, above 100 as 100 %.
    void SetPercent(int percent);
    int Percent() const { return mPercent; }
    QString Name() const { return mName; }
    float Scale() const { return mScale; }

public slots:
    // Demonstration: one percent more each call, from 100 back to 0.
    void OnTimerChange();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString mName;
    int mPercent = 0;
    float mScale = 1.0f;
};
