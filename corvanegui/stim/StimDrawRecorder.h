// StimDraw that keeps every mark as a value instead of drawing it, so that
// a test can read what a view drew (which rectangles, sides, colours and
// texts, in order) without reading pixels back.
#pragma once

#include "StimDraw.h"
#include "TRect.h"

#include <QList>

class StimDrawRecorder : public StimDraw
{
public:
    enum Kind { FillOp, OutlineOp, TextOp };

    struct Op
    {
        Kind kind = FillOp;
        TRect rect;               // Fill and Outline
        unsigned int sides = 0;   // Outline
        float width = 0.0f;       // Outline
        float rgb[3] = {0, 0, 0};
        float x = 0.0f, y = 0.0f; // Text
        QString text;             // Text
        QFont font;               // Text

        bool SameColor(const float* other) const
        {
            return rgb[0] == other[0] && rgb[1] == other[1] && rgb[2] == other[2];
        }
    };

    void Fill(const TRect& r, const float* rgb) override;
    void Outline(const TRect& r, unsigned int sides, float width, const float* rgb) override;
    void Text(float x, float y, const QString& text, const QFont& font, const float* rgb) override;

    void Clear() { ops.clear(); }

    QList<Op> ops;

private:
    Op& Add(Kind kind, const float* rgb);
};
