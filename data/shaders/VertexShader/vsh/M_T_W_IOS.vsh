// Skinned mesh shader with the tangent frame (tangent bytes in colour 1) and the eye vector.
// Each vertex blends up to three bones: weights in v1, bone indices (bytes) in v2. Bone i's skin
// matrix (world included) is c(14 + 3i)..c(16 + 3i), the first three rows of its transpose.
// Outputs: oT0 texture coordinates (channel 0), oT1 world normal, oT2 vector to the eye, oT3 world tangent.
// Constants: c0..c3 transpose(view x projection); c184/c185, c186/c187, c188/c189 the first two
// rows of the transposed texture matrices of channels 0, 1, 2; c195 the eye; c240 (0, 0.5, 1, 2);
// c241 (cull sign, two-sided).
vs_2_0
dcl_position v0
dcl_blendweight v1
dcl_blendindices v2
dcl_normal v3
dcl_texcoord v4
dcl_color1 v5
mov r0, v0
mov r0.w, c240.z
mad r9, v2, c240.w, v2
mov r1, c240.x
mov r2, c240.x
mad r5.xyz, v5, c240.w, -c240.z
mov r6, c240.x
mova a0.x, r9.x
dp4 r7.x, r0, c[a0.x + 14]
dp4 r7.y, r0, c[a0.x + 15]
dp4 r7.z, r0, c[a0.x + 16]
mad r1.xyz, r7, v1.x, r1
dp3 r8.x, v3, c[a0.x + 14]
dp3 r8.y, v3, c[a0.x + 15]
dp3 r8.z, v3, c[a0.x + 16]
mad r2.xyz, r8, v1.x, r2
dp3 r8.x, r5, c[a0.x + 14]
dp3 r8.y, r5, c[a0.x + 15]
dp3 r8.z, r5, c[a0.x + 16]
mad r6.xyz, r8, v1.x, r6
mova a0.x, r9.y
dp4 r7.x, r0, c[a0.x + 14]
dp4 r7.y, r0, c[a0.x + 15]
dp4 r7.z, r0, c[a0.x + 16]
mad r1.xyz, r7, v1.y, r1
dp3 r8.x, v3, c[a0.x + 14]
dp3 r8.y, v3, c[a0.x + 15]
dp3 r8.z, v3, c[a0.x + 16]
mad r2.xyz, r8, v1.y, r2
dp3 r8.x, r5, c[a0.x + 14]
dp3 r8.y, r5, c[a0.x + 15]
dp3 r8.z, r5, c[a0.x + 16]
mad r6.xyz, r8, v1.y, r6
mova a0.x, r9.z
dp4 r7.x, r0, c[a0.x + 14]
dp4 r7.y, r0, c[a0.x + 15]
dp4 r7.z, r0, c[a0.x + 16]
mad r1.xyz, r7, v1.z, r1
dp3 r8.x, v3, c[a0.x + 14]
dp3 r8.y, v3, c[a0.x + 15]
dp3 r8.z, v3, c[a0.x + 16]
mad r2.xyz, r8, v1.z, r2
dp3 r8.x, r5, c[a0.x + 14]
dp3 r8.y, r5, c[a0.x + 15]
dp3 r8.z, r5, c[a0.x + 16]
mad r6.xyz, r8, v1.z, r6
mov r1.w, c240.z
m4x4 oPos, r1, c0
nrm r3.xyz, r2
mov oT1.xyz, r3
mov r4, c240.x
mov r4.xy, v4
mov r4.z, c240.z
dp4 oT0.x, r4, c184
dp4 oT0.y, r4, c185
add oT2.xyz, c195, -r1
nrm r7.xyz, r6
mov oT3.xyz, r7
