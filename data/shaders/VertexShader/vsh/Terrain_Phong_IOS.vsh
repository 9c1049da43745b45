// Ground, lit per vertex by the sun (light 0). Vertices are local to their height block.
// Inputs (declaration slot 5): v0 position, v1 normal, v2 colour.
// Constants: c0..c3 transpose(view x projection); c14 the block origin (world units); c184 the
// four layer scales; c185 (block x, block y, 0, 1 / block side in world units); c187/c188 the
// layer offsets (layers 0, 1 / 2, 3); c190 ambient; c200 light 0 vector (towards the light), c201 its colour; c238
// the fog mapping (scale, offset of the view depth); c240 (0, 0.5, 1, 2); c186 (cloud scroll u,
// v, 1 / cloud shadow size, 0); c189 (snow repeats per block k, 0, snow offset u, v); c243 (snow
// strength, 1 / falloff, hard edge, threshold).
// Outputs: oT0 the block coordinates (masks, light map); oT1..oT4 the layer coordinates; oT5.x
// the fog factor (1 clear), oT5.y the snow weight: strength x clamp((n.z - threshold) / falloff),
// or strength where n.z reaches the threshold for a hard edge; oT6 the snow coordinates (block
// coordinates x k + offset); oT7 the cloud shadow coordinates (world x, y / size + scroll); oD0
// the ambient light, oD1 the sun light.
vs_2_0
dcl_position v0
dcl_normal v1
dcl_color v2
mov r0, v0
add r0.xy, v0, c14
mov r0.w, c240.z
m4x4 r1, r0, c0
mov oPos, r1
mul r2.xy, v0, c185.w
mov oT0.xy, r2
mad oT1.xy, r2, c184.x, c187.xy
mad oT2.xy, r2, c184.y, c187.zw
mad oT3.xy, r2, c184.z, c188.xy
mad oT4.xy, r2, c184.w, c188.zw
mad r3.x, r1.w, c238.x, c238.y
max r3.x, r3.x, c240.x
min oT5.x, r3.x, c240.z
mad oT6.xy, r2, c189.x, c189.zw
sge r5.x, v1.z, c243.w
mul r5.x, r5.x, c243.z
add r5.y, v1.z, -c243.w
mad r5.x, r5.y, c243.y, r5.x
max r5.x, r5.x, c240.x
min r5.x, r5.x, c240.z
mul oT5.y, r5.x, c243.x
mad oT7.xy, r0, c186.z, c186.xy
dp3 r4.x, v1, c200
max r4.x, r4.x, c240.x
mov oD0, c190
mul oD1, c201, r4.x
