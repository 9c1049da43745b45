// Full-screen quad: positions already in clip space (z 0, w 1 from the declaration), one set of
// texture coordinates. Declaration slot 0.
vs_2_0
dcl_position v0
dcl_texcoord v1
mov oPos, v0
mov oT0, v1
