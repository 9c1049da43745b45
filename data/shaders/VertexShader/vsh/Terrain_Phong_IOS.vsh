// Terrain, per-pixel lighting: world-space vertices; oT0 the layer coordinates (texture
// coordinates x c11.xy tiling), oT1 the blend-map coordinates, oT2 the normal, oT3 the vector to
// the eye (c195).
vs_2_0
dcl_position v0
dcl_normal v1
dcl_texcoord v2
m4x4 oPos, v0, c0
mul oT0.xy, v2, c11
mov oT1.xy, v2
mov oT2.xyz, v1
add oT3.xyz, c195, -v0
