// Mesh shader, world matrix in c11..c14, tangent frame (tangent as texture set 1, v3), no eye vector.
// Outputs: oT0 texture coordinates, oT1 world normal, oT3 world tangent.
vs_2_0
dcl_position v0
dcl_normal v1
dcl_texcoord v2
dcl_texcoord1 v3
m4x4 r0, v0, c11
m3x3 r1.xyz, v1, c11
m3x3 r2.xyz, v3, c11
m4x4 oPos, r0, c0
mov oT0.xy, v2
nrm r3.xyz, r1
mov oT1.xyz, r3
nrm r4.xyz, r2
mov oT3.xyz, r4
