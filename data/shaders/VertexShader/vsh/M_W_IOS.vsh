// Mesh shader, world matrix in c11..c14, eye vector in oT2.
// Outputs: oT0 texture coordinates, oT1 world normal, oT2 vector to the eye (c195).
vs_2_0
dcl_position v0
dcl_normal v1
dcl_texcoord v2
m4x4 r0, v0, c11
m3x3 r1.xyz, v1, c11
m4x4 oPos, r0, c0
mov oT0.xy, v2
nrm r3.xyz, r1
mov oT1.xyz, r3
add oT2.xyz, c195, -r0
