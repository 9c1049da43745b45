// Placed objects in the decal and PRT passes (mesh layout, not skinned).
// Outputs: oT0 the world position (w = 1), oT1 texture coordinates (channel 0).
// Constants: c0..c3 transpose(view x projection); c11..c13 the first three rows of the transposed
// world matrix; c184/c185 the first two rows of the transposed texture matrix of channel 0;
// c240 (0, 0.5, 1, 2).
vs_2_0
dcl_position v0
dcl_normal v1
dcl_texcoord v2
mov r0, v0
mov r0.w, c240.z
dp4 r1.x, r0, c11
dp4 r1.y, r0, c12
dp4 r1.z, r0, c13
mov r1.w, c240.z
m4x4 oPos, r1, c0
mov oT0, r1
mov r4, c240.x
mov r4.xy, v2
mov r4.z, c240.z
dp4 oT1.x, r4, c184
dp4 oT1.y, r4, c185
