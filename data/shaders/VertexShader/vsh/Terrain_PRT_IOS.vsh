// Terrain with precomputed radiance transfer: as the Phong terrain shader, plus the PRT
// texture coordinates (second set) in oT4.
vs_2_0
dcl_position v0
dcl_normal v1
dcl_texcoord v2
dcl_texcoord1 v3
m4x4 oPos, v0, c0
mul oT0.xy, v2, c11
mov oT1.xy, v2
mov oT2.xyz, v1
add oT3.xyz, c195, -v0
mov oT4.xy, v3
