// Mesh shader, no eye vector.
// Outputs: oT0 texture coordinates (channel 0), oT1 world normal.
// Constants: c0..c3 transpose(view x projection); c11..c13 the first three rows of the transposed
// world matrix; c184/c185, c186/c187, c188/c189 the first two rows of the transposed texture
// matrices of channels 0, 1, 2; c195 the eye; c240 (0, 0.5, 1, 2); c241 (cull sign, two-sided).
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
dp3 r2.x, v1, c11
dp3 r2.y, v1, c12
dp3 r2.z, v1, c13
nrm r3.xyz, r2
mov oT1.xyz, r3
mov r4, c240.x
mov r4.xy, v2
mov r4.z, c240.z
dp4 oT0.x, r4, c184
dp4 oT0.y, r4, c185
