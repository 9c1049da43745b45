// Mesh shader, world matrix per instance (rows in texture sets 2..4, v4..v6), eye vector in oT2.
// Outputs: oT0 texture coordinates, oT1 world normal, oT2 vector to the eye (c195).
vs_2_0
dcl_position v0
dcl_normal v1
dcl_texcoord v2
dcl_texcoord2 v4
dcl_texcoord3 v5
dcl_texcoord4 v6
dp4 r0.x, v0, v4
dp4 r0.y, v0, v5
dp4 r0.z, v0, v6
mov r0.w, v0.w
dp3 r1.x, v1, v4
dp3 r1.y, v1, v5
dp3 r1.z, v1, v6
m4x4 oPos, r0, c0
mov oT0.xy, v2
nrm r3.xyz, r1
mov oT1.xyz, r3
add oT2.xyz, c195, -r0
