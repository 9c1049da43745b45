// Overlays on the ground (decals, the highlighted block, the collision overlay), drawn over the
// height blocks' vertices (declaration slot 5: v0 position, v1 normal, v2 colour).
// Constants: c0..c3 transpose(view x projection); c14 the block origin; c6 the height fade
// (centre, -1 / fade, half range / fade + 1, 0); c7 the colour; c184/c185 the texture matrix
// rows (u and v from the world position); c240 (0, 0.5, 1, 2).
// Outputs: oT0 the decal coordinates, oT1 the world position (x, y), oD0 the colour with the
// height fade in its alpha.
vs_2_0
dcl_position v0
dcl_normal v1
dcl_color v2
mov r0, v0
add r0.xy, v0, c14
mov r0.w, c240.z
m4x4 oPos, r0, c0
dp4 oT0.x, r0, c184
dp4 oT0.y, r0, c185
mov oT1.xy, r0
add r1.x, r0.z, -c6.x
abs r1.x, r1.x
mad r1.x, r1.x, c6.y, c6.z
max r1.x, r1.x, c240.x
min r1.x, r1.x, c240.z
mov oD0.rgb, c7
mul oD0.a, c7.a, r1.x
