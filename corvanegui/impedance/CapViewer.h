// A top view of an electrode cap: every electrode a disc at its map place,
// filled with the colour of its impedance zone and labelled with its name
// and last result, over one or more head outlines. The layout comes from
// the channel labels of processor 1 (the map rectangle, colour limits and
// head that the channel-map reader wrote into each label), or from an .sfp
// or .lay position file, and is normalised into a square of -0.25..0.25
// that painting maps onto the widget.
//
// The impedance viewer drives it: ClearStatus and ReloadMapData when the
// electrode map changes, UpdateElectrodeValue per result, GetColor for its
// own table cells, GetElectrodeIndex for the map-index column.
//
// GUI thread only; takes no lock. The client (may be null) and the colour
// record belong to the program and outlive the viewer, which only reads the
// record's current set. Outside input (labels, files) never crashes it and
// never reaches an undefined conversion: numbers that do not convert read
// as 0, values without a colour keep the old one, and whatever has no
// finite pixel place within int range is not drawn.
#pragma once

#include "CapViewerData.h"
#include "ImpedanceColor.h"

#include <QColor>
#include <QWidget>

class QPainter;
class QPointF;
class QRect;
class QPaintEvent;
class QTextStream;
class VexaClient;

class CapViewer : public QWidget
{
    Q_OBJECT
public:
    static const QColor DEFAULT_BACK_COLOR;
    static const QColor DEFAULT_TEXT_COLOR;
    static const QColor DEFAULT_BORDER_COLOR;
    static constexpr float DEFAULT_MIN = 0.0f;
    static constexpr float DEFAULT_MAX = 100.0f;
    static constexpr int DEFAULT_ALPHA = 200;
    // Green, yellow, red and black limits of an electrode whose source gives
    // none.
    static constexpr float DEFAULT_LIMITS[4] = {DEFAULT_MIN, 50.0f, DEFAULT_MAX, 1000.0f};

    // Lays itself out from processor 1's channel map at once.
    CapViewer(QWidget* parent, VexaClient* client, ImpedanceColor::MapColorData& colors);
    ~CapViewer() override;

    // ---- Layout ----
    // From processor 1's channel labels; false (empty tables, repaint) with
    // no client or no labelled channel.
    bool LoadMapData();
    bool ReloadMapData();
    // From a position file; false, with the "error" box and an empty
    // layout, when it cannot be opened.
    bool LoadSfpFile(QString path);
    bool LoadLayFile(QString path);
    // Moves every centre by (dx, dy), then scales centres and sizes; false,
    // nothing changed, when there is no electrode.
    bool ScaleTranslateElectrodes(float scale, float dx, float dy);
    bool AddElectrode(QString label, int id, float x, float y, float radius, float width, float height,
                      float greenZone, float yellowZone, float redZone, float blackZone);
    // The entry ordinal of the channel's label; "-" when it has none.
    QString GetElectrodeIndex(int hardwareAddress) const;
    const CapViewerData& Data() const { return mData; }

    // ---- Colours and results ----
    // The zone colour of value for the electrode (or by the record's
    // current limits when it overrides); false, back and text untouched,
    // when colorization is off and not forced, when the electrode's own
    // limits are needed and it is unknown, or when the value has no colour.
    bool GetColor(QString label, float value, QColor& back, QColor& text, bool force);
    // group + "." + name first, then name alone.
    bool GetColor(QString group, QString name, float value, QColor& back, QColor& text, bool force);
    // Without text, the text takes the inverse of back and the border stays.
    bool UpdateElectrode(QString label, float value, const QColor& back, const QColor* border, const QColor* text);
    bool UpdateElectrode(QString group, QString name, float value, const QColor& back, const QColor* border,
                         const QColor* text);
    // Stores the result and colours the disc by it whatever the switch says.
    bool UpdateElectrodeValue(QString label, float value);
    bool UpdateElectrodeValue(QString group, QString name, float value);
    void RecolorElectrodes();
    // Every disc back to no result and the default colours; repaints.
    void ClearStatus();

    // ---- Painting ----
    void paintEventNormalized(QPaintEvent* event);
    void DrawHeadEllipses(QPainter& painter, float scaleX, float scaleY, int centreX, int centreY);

public slots:
    void ColorUpdateReceived();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The running box of a layout while it is read: electrode centres and
    // head boxes, always including the origin, and the largest radius.
    // Values that are not numbers do not widen it.
    struct Bounds
    {
        float minX = 0.0f;
        float maxX = 0.0f;
        float minY = 0.0f;
        float maxY = 0.0f;
        float radius = 0.0f;
        void TakeElectrode(const CapElectrodeInfo& e);
        void TakeHead(const CapHeadData& h);
    };
    // Scales and moves the layout into the drawing square; a layout of
    // zero extent stays as it is.
    void Normalize(const Bounds& bounds);
    enum class PositionFormat { Sfp, Lay };
    bool LoadPositionFile(const QString& path, PositionFormat format);
    static void ReadSfpLine(const QStringList& parts, int* running, CapViewerData& data, Bounds& bounds);
    static void ReadLayLine(const QStringList& parts, CapViewerData& data, Bounds& bounds);
    void PaintElectrode(QPainter& painter, QFont& font, const QString& label, const CapElectrodeInfo& e, float S,
                        float cx, float cy);
    // Backs each line of a disc's text that leaves the disc (flags and
    // square as the text is drawn) with the disc's colour made opaque.
    static void BackTextLines(QPainter& painter, const CapElectrodeInfo& e, const QRect& square, int flags,
                              const QStringList& lines, const QPointF& centre, int ir);

    VexaClient* mpClient;
    ImpedanceColor::MapColorData& mColors;
    CapViewerData mData;
};
