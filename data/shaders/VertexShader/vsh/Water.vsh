// Water grid (declaration slot 0: position, texture coordinate 0): the -1..1 grid scaled by the
// plane's extent round the viewer, at the water height.
// Constants: c0..c3 transpose(view x projection); c14 (viewer x, viewer y, water height, extent);
// c187 the bump map's (u offset, v offset, u scale, v scale); c188 the same for the rain-ring map;
// c195 the eye; c240 (0, 0.5, 1, 2).
// Outputs: oT0 bump coordinates, oT1 rain-ring coordinates, oT2 the clip-space position (the pixel
// side finds its screen point from it), oT3 the vector from the water to the eye.
vs_2_0
dcl_position v0
dcl_texcoord v1
mad r0.xy, v0, c14.w, c14
mov r0.z, c14.z
mov r0.w, c240.z
m4x4 r1, r0, c0
mov oPos, r1
mov oT2, r1
mad oT0.xy, v1, c187.zw, c187.xy
mad oT1.xy, v1, c188.zw, c188.xy
add oT3.xyz, c195, -r0
