// Terrain highlight and collision overlays: world-space vertices lifted by c11.x along the
// normal against depth fighting, texture coordinates passed on.
vs_2_0
dcl_position v0
dcl_normal v1
dcl_texcoord v2
mad r0.xyz, v1, c11.x, v0
mov r0.w, v0.w
m4x4 oPos, r0, c0
mov oT0.xy, v2
