// Float rectangle that the GL views pass around: left, bottom, right, top
// (y grows upwards) and a border width carried with it. The corner buffer is
// scratch space for glRectfv and is not part of the value.
#pragma once

class TRect
{
public:
    TRect() = default;
    TRect(float left, float bottom, float right, float top, float borderWidth = 0.0f);
    TRect(const TRect& other);
    TRect& operator=(const TRect& other);

    // Rounds each value to the nearest whole number, halves upwards.
    void Round();

    // A strict ordering over (left, bottom, right, top), for use as a map key.
    bool operator<(const TRect& other) const;
    bool operator==(const TRect& other) const;

    float corners[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    float left = 0.0f;
    float bottom = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float borderWidth = 0.0f;
};
