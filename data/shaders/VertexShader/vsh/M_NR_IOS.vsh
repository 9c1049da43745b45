// Mesh shader, no eye vector.
// Outputs: oT0 texture coordinates, oT1 world normal.
vs_2_0
dcl_position v0
dcl_normal v1
dcl_texcoord v2
mov r0, v0
mov r1.xyz, v1
m4x4 oPos, r0, c0
mov oT0.xy, v2
nrm r3.xyz, r1
mov oT1.xyz, r3
