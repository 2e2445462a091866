// CapViewer: construction, colours and results.
#include "CapViewer.h"

// The alpha of 200 lets the head outlines, which are drawn first, show through a disc.
const QColor CapViewer::DEFAULT_BACK_COLOR(255, 255, 255, CapViewer::DEFAULT_ALPHA);
const QColor CapViewer::DEFAULT_TEXT_COLOR(0, 0, 0, 255);
const QColor CapViewer::DEFAULT_BORDER_COLOR(255, 0, 0, 255);

CapViewer::CapViewer(QWidget* parent, VexaClient* client, ImpedanceColor::MapColorData& colors)
    : QWidget(parent), mpClient(client), mColors(colors)
{
    setWindowTitle(QStringLiteral("Cap Viewer"));
    LoadMapData();
}

CapViewer::~CapViewer() = default;

bool CapViewer::GetColor(QString label, float value, QColor& back, QColor& text, bool force)
{
    const ImpedanceColor::ZoneSettings& cur = mColors.current;
    if (!force && !cur.enableColorization)
        return false;
    // With the override on, the label is never looked up, so an unknown electrode gets a colour
    // too.
    if (cur.overrideColor) {
        return ImpedanceColor::ZoneColor(value, float(cur.greenZone), float(cur.yellowZone), float(cur.redZone),
                                         float(cur.blackZone), back, text);
    }
    const auto it = mData.electrodes.constFind(label);
    if (it == mData.electrodes.constEnd())
        return false;
    return ImpedanceColor::ZoneColor(value, it->greenZone, it->yellowZone, it->redZone, it->blackZone, back, text);
}

bool CapViewer::GetColor(QString group, QString name, float value, QColor& back, QColor& text, bool force)
{
    // The second try also runs when the full name is known but its value has no colour. Group "A"
    // with name "Fp1" asks for "A.Fp1", then for "Fp1".
    if (GetColor(group + QLatin1Char('.') + name, value, back, text, force))
        return true;
    return GetColor(name, value, back, text, force);
}

bool CapViewer::UpdateElectrode(QString label, float value, const QColor& back, const QColor* border,
                                const QColor* text)
{
    const auto it = mData.electrodes.find(label);
    if (it == mData.electrodes.end())
        return false;
    it->value = value;
    it->backColor = back;
    // A border passed without a text colour is ignored.
    if (text) {
        if (border)
            it->borderColor = *border;
        it->textColor = *text;
    } else {
        // Yellow (255, 255, 0), for instance, gets blue text (0, 0, 255), opaque whatever the
        // alpha of back.
        it->textColor = QColor(255 - back.red(), 255 - back.green(), 255 - back.blue(), 255);
    }
    return true;
}

bool CapViewer::UpdateElectrode(QString group, QString name, float value, const QColor& back,
                                const QColor* border, const QColor* text)
{
    if (UpdateElectrode(group + QLatin1Char('.') + name, value, back, border, text))
        return true;
    return UpdateElectrode(name, value, back, border, text);
}

// The result tells whether the electrode exists, not whether it got a colour. Nothing here
// schedules a repaint; that is left to the caller.
bool CapViewer::UpdateElectrodeValue(QString label, float value)
{
    const auto it = mData.electrodes.find(label);
    if (it == mData.electrodes.end())
        return false;
    it->value = value;
    QColor back;
    QColor text;
    // A value without a colour leaves the disc as it was drawn.
    if (GetColor(label, value, back, text, true)) {
        it->backColor = back;
        it->textColor = text;
        it->borderColor = QColor(255, 0, 0, 255);
    }
    return true;
}

bool CapViewer::UpdateElectrodeValue(QString group, QString name, float value)
{
    if (UpdateElectrodeValue(group + QLatin1Char('.') + name, value))
        return true;
    return UpdateElectrodeValue(name, value);
}

// Runs each stored value through GetColor again, so that the discs follow changed limits without a
// new measurement.
void CapViewer::RecolorElectrodes()
{
    const QStringList labels = mData.electrodes.keys();
    for (const QString& label : labels)
        UpdateElectrodeValue(label, mData.electrodes.value(label).value);
}

void CapViewer::ClearStatus()
{
    const QStringList labels = mData.electrodes.keys();
    // Painting shows a negative value as "---". The text colour has to be passed along, or the
    // border would not be reset.
    for (const QString& label : labels)
        UpdateElectrode(label, -1.0f, DEFAULT_BACK_COLOR, &DEFAULT_BORDER_COLOR, &DEFAULT_TEXT_COLOR);
    update();
}

void CapViewer::ColorUpdateReceived()
{
    RecolorElectrodes();
    repaint();
}

QString CapViewer::GetElectrodeIndex(int hardwareAddress) const
{
    // Ordinals are kept apart from the electrodes: a channel can have one although its label gives
    // no map place, and loading a position file leaves them as they were.
    const auto it = mData.ordinals.constFind(hardwareAddress);
    return it == mData.ordinals.constEnd() ? QStringLiteral("-") : QString::number(*it);
}
