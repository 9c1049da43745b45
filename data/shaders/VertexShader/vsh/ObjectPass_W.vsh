// Placed skinned objects in the decal and PRT passes.
// Each vertex blends up to three bones in model space: weights in v1, bone indices (bytes) in v2;
// bone i is c(14 + 3i)..c(16 + 3i), the first three rows of its transpose. The blended position is
// then placed by the world rows c11..c13.
// Outputs: oT0 the world position (w = 1), oT1 texture coordinates (channel 0).
// Constants: c0..c3 transpose(view x projection); c184/c185 the first two rows of the transposed
// texture matrix of channel 0; c240 (0, 0.5, 1, 2).
vs_2_0
dcl_position v0
dcl_blendweight v1
dcl_blendindices v2
dcl_normal v3
dcl_texcoord v4
mov r0, v0
mov r0.w, c240.z
mad r9, v2, c240.w, v2
mov r1, c240.x
mova a0.x, r9.x
dp4 r7.x, r0, c[a0.x + 14]
dp4 r7.y, r0, c[a0.x + 15]
dp4 r7.z, r0, c[a0.x + 16]
mad r1.xyz, r7, v1.x, r1
mova a0.x, r9.y
dp4 r7.x, r0, c[a0.x + 14]
dp4 r7.y, r0, c[a0.x + 15]
dp4 r7.z, r0, c[a0.x + 16]
mad r1.xyz, r7, v1.y, r1
mova a0.x, r9.z
dp4 r7.x, r0, c[a0.x + 14]
dp4 r7.y, r0, c[a0.x + 15]
dp4 r7.z, r0, c[a0.x + 16]
mad r1.xyz, r7, v1.z, r1
mov r1.w, c240.z
dp4 r2.x, r1, c11
dp4 r2.y, r1, c12
dp4 r2.z, r1, c13
mov r2.w, c240.z
m4x4 oPos, r2, c0
mov oT0, r2
mov r4, c240.x
mov r4.xy, v4
mov r4.z, c240.z
dp4 oT1.x, r4, c184
dp4 oT1.y, r4, c185
