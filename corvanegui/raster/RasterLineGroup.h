// One row of the chart-recorder panel: up to RasterLineGroupCapacity lines
// shown together, with the group's key (unique within its panel), a label
// and the row's height and width in grid units (pixels in the panel).
//
// The group does not own its lines: the panel does. Each line records the
// keys of the groups that hold it; the group keeps that list as lines enter
// and leave, and its destructor leaves it alone. GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class RasterLine;

static constexpr int RasterLineGroupCapacity = 16;

class RasterLineGroup : public QObject
{
    Q_OBJECT
public:
    // An empty group labelled "No Signals".
    RasterLineGroup(quint32 key, QObject* parent);
    // The first RasterLineGroupCapacity lines of the list (no null entries).
    RasterLineGroup(QList<RasterLine*> lines, quint32 key, QObject* parent);
    ~RasterLineGroup() override;

    // False for a null line or a full group. Raises the height to the
    // tallest line; the label is not regenerated.
    bool Add(RasterLine* line);
    // Adds in order until one fails; true when all were added.
    bool Add(QList<RasterLine*> lines);
    bool Remove(int index);
    // Removes every occurrence; false when the group does not hold it.
    bool Remove(RasterLine* line);

    // True when every line has a fixed range (and for an empty group).
    bool DisplayRangeIsFixed() const;
    void UpdateDimensions();
    void UpdateHeight();
    void RefreshHeight() { UpdateHeight(); }
    void UpdateWidth();
    void UpdateLabel();
    void SetLabel(QString text);
    void ClearLabel();

    quint32 mKey;
    QString mLabel;
    RasterLine* mLines[RasterLineGroupCapacity] = {};
    int mHeight = 0;
    int mWidth = 0;
    int mLineCount = 0;
    bool mHasUserLabel = false;

private:
    void Enter(RasterLine* line);
};
