/*
 * Turns each drawing call into one Op at the end of ops, Add copying kind and colour and its
 * caller filling in the rest.
 */
#include "StimDrawRecorder.h"

StimDrawRecorder::Op& StimDrawRecorder::Add(Kind kind, const float* rgb)
{
    Op op;
    op.kind = kind;
    for (int i = 0; i < 3; ++i)
        op.rgb[i] = rgb[i];
    ops.append(op);
    // The reference holds only until the next append, which may move the entries.
    return ops.last();
}

void StimDrawRecorder::Fill(const TRect& r, const float* rgb)
{
    Add(FillOp, rgb).rect = r;
}

void StimDrawRecorder::Outline(const TRect& r, unsigned int sides, float width, const float* rgb)
{
    Op& op = Add(OutlineOp, rgb);
    op.rect = r;
    op.sides = sides;
    op.width = width;
}

void StimDrawRecorder::Text(float x, float y, const QString& text, const QFont& font, const float* rgb)
{
    Op& op = Add(TextOp, rgb);
    op.x = x;
    op.y = y;
    op.text = text;
    op.font = font;
}
