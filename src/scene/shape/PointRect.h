#pragma once
// The integer point and rectangle: script-side geometry values that the scene content shares
// (a billboard's texture rectangle is one).
#include "engine/EngineMath.h"
#include "foundation/Win32Types.h"

#include <cstdint>

namespace D3D_Engine {

struct Point : public POINT {
    Point() {
        x = 0;
        y = 0;
    }
    Point(int px, int py) {
        x = px;
        y = py;
    }
    Point(const POINT& p) : POINT(p) {}
    void SetPoint(int px, int py) {
        x = px;
        y = py;
    }
    bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

struct Rect : public RECT {
    Rect() { left = top = right = bottom = 0; }
    Rect(int l, int t, int r, int b) { SetRect(l, t, r, b); }
    Rect(const RECT& r) : RECT(r) {}
    void SetRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    int Width() const { return Sub32(right, left); }
    int Height() const { return Sub32(bottom, top); }
    // Integer halves of the sums, truncated toward zero (computed wide: no overflow).
    Point Center() const {
        return Point(static_cast<int>((int64_t(left) + right) / 2), static_cast<int>((int64_t(top) + bottom) / 2));
    }
    void Offset(const Point& p) {
        left = Add32(left, p.x);
        right = Add32(right, p.x);
        top = Add32(top, p.y);
        bottom = Add32(bottom, p.y);
    }
    bool TestPoint(const Point& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
    void Combine(const Rect& r) {
        left = r.left < left ? r.left : left;
        top = r.top < top ? r.top : top;
        right = r.right > right ? r.right : right;
        bottom = r.bottom > bottom ? r.bottom : bottom;
    }
    // Corners 0 (left, bottom), 1 (left, top), 2 (right, top), 3 (right, bottom); (0, 0) else.
    POINT GetVertex(unsigned int i) const {
        POINT p;
        p.x = 0;
        p.y = 0;
        if (i <= 3) {
            p.x = (i == 0 || i == 1) ? left : right;
            p.y = (i == 0 || i == 3) ? bottom : top;
        }
        return p;
    }
};

}  // namespace D3D_Engine
