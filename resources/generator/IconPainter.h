// IconPainter: draws the suite's icons from one line of the image table
// (resources/images/images.txt): a glyph, a colour and optional words,
// scaled to the size the table gives. Every picture of the bundle is made
// here; none comes from elsewhere.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

struct IconEntry
{
    QString name;
    QSize size;
    QString glyph;
    QColor color;
    QStringList args;   // direction words, or text with '_' for blanks
};

class IconPainter
{
public:
    // One table line "name WxH glyph colour [args...]"; false with a reason
    // for a line that does not read.
    static bool Parse(const QString& line, IconEntry* entry, QString* error);
    static QColor NamedColor(const QString& name);
    // False when the glyph is unknown.
    static bool Draw(const IconEntry& entry, QImage* image, QString* error);
    // The frames of an animated indicator ("pulse" or "blink").
    static QList<QImage> Frames(const IconEntry& entry);
    static QStringList Glyphs();
};
