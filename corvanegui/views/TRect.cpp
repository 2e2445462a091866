/*
 * Supplies copying, rounding and comparison for the rectangle. Comparison looks at the four edges
 * alone, so rectangles that differ just in border width are equal and share one map key.
 */
#include "TRect.h"

#include <cmath>
#include <tuple>

TRect::TRect(float l, float b, float r, float t, float border)
    : left(l), bottom(b), right(r), top(t), borderWidth(border)
{
}

// Leaves the corners at their zero initialisers; assignment likewise keeps the target's own.
TRect::TRect(const TRect& other)
    : left(other.left), bottom(other.bottom), right(other.right), top(other.top),
      borderWidth(other.borderWidth)
{
}

TRect& TRect::operator=(const TRect& other)
{
    if (this != &other) {
        left = other.left;
        bottom = other.bottom;
        right = other.right;
        top = other.top;
        borderWidth = other.borderWidth;
    }
    return *this;
}

static float RoundHalfUp(float v)
{
    // Halves go up for negatives too: 2.5 becomes 3 and -2.5 becomes -2, where std::round would
    // give -3.
    return std::floor(v + 0.5f);
}

void TRect::Round()
{
    left = RoundHalfUp(left);
    bottom = RoundHalfUp(bottom);
    right = RoundHalfUp(right);
    top = RoundHalfUp(top);
    borderWidth = RoundHalfUp(borderWidth);
}

bool TRect::operator<(const TRect& other) const
{
    return std::tie(left, bottom, right, top) < std::tie(other.left, other.bottom, other.right, other.top);
}

bool TRect::operator==(const TRect& other) const
{
    return left == other.left && bottom == other.bottom && right == other.right && top == other.top;
}
