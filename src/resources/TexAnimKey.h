#pragma once
// One key of a texture animation: the speeds of a texture's U and V offsets (texture units per
// second) and of its rotation about Z (degrees per second).
struct TTexAnimKey {
    float fUSpeed = 0.0f;
    float fVSpeed = 0.0f;
    float fRotSpeed = 0.0f;
};
