#include "StimDrawRecorder.h"

namespace {

void SetColor(StimDrawRecorder::Op& op, const float* rgb)
{
    for (int i = 0; i < 3; ++i)
        op.rgb[i] = rgb[i];
}

} // namespace

void StimDrawRecorder::Fill(const TRect& r, const float* rgb)
{
    Op op;
    op.kind = FillOp;
    op.rect = r;
    SetColor(op, rgb);
    ops.append(op);
}

void StimDrawRecorder::Outline(const TRect& r, unsigned int sides, float width, const float* rgb)
{
    Op op;
    op.kind = OutlineOp;
    op.rect = r;
    op.sides = sides;
    op.width = width;
    SetColor(op, rgb);
    ops.append(op);
}

void StimDrawRecorder::Text(float x, float y, const QString& text, const QFont& font, const float* rgb)
{
    Op op;
    op.kind = TextOp;
    op.x = x;
    op.y = y;
    op.text = text;
    op.font = font;
    SetColor(op, rgb);
    ops.append(op);
}
