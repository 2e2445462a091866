// One head outline of the cap viewer: an ellipse around (x, y) with the
// semi-axes width and height (layout units, y growing downwards), and the
// letters of what is drawn with it: V and H its diameters, U, D, R and L a
// nose facing up, down, right or left (any case).
#pragma once

#include <QString>

struct CapHeadData
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    QString options;
};
