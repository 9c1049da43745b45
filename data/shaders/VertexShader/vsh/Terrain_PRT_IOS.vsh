// Ground with precomputed light maps: as the Phong ground shader, with the ambient light scaled
// by c241.x and the sun light by c241.y; the pixel shader multiplies the sun light by the block's
// light map (sampler 15).
// Constants: as Terrain_Phong_IOS, plus c241 (ambient scale, sun scale, 1 / grass range, 2).
vs_2_0
dcl_position v0
dcl_normal v1
dcl_color v2
mov r0, v0
add r0.xy, v0, c14
mov r0.w, c240.z
m4x4 r1, r0, c0
mov oPos, r1
mul r2.xy, v0, c185.w
mov oT0.xy, r2
mad oT1.xy, r2, c184.x, c187.xy
mad oT2.xy, r2, c184.y, c187.zw
mad oT3.xy, r2, c184.z, c188.xy
mad oT4.xy, r2, c184.w, c188.zw
mad r3.x, r1.w, c238.x, c238.y
max r3.x, r3.x, c240.x
min oT5.x, r3.x, c240.z
mad oT6.xy, r2, c189.x, c189.zw
sge r5.x, v1.z, c243.w
mul r5.x, r5.x, c243.z
add r5.y, v1.z, -c243.w
mad r5.x, r5.y, c243.y, r5.x
max r5.x, r5.x, c240.x
min r5.x, r5.x, c240.z
mul oT5.y, r5.x, c243.x
mad oT7.xy, r0, c186.z, c186.xy
dp3 r4.x, v1, c200
max r4.x, r4.x, c240.x
mul r4.x, r4.x, c241.y
mul oD0, c190, c241.x
mul oD1, c201, r4.x
