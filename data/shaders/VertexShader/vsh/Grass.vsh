// Grass (declaration slot 9): the second texture coordinate is the blade's sway weight; the
// wind offset c11.xz moves the weighted top of the blade. Colour and texture passed on.
vs_2_0
dcl_position v0
dcl_color v1
dcl_texcoord v2
dcl_texcoord1 v3
mov r0, v0
mad r0.xz, c11, v3.x, v0
m4x4 oPos, r0, c0
mov oD0, v1
mov oT0.xy, v2
