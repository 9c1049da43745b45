// Rain on the ground: the ground blocks drawn again near the viewer. Vertices are local to their
// height block. Inputs (declaration slot 5): v0 position, v1 normal, v2 colour.
// Constants: c0..c3 transpose(view x projection); c14 the block origin (world units); c185
// (1 / rain distance, rain strength 0..1, 1, 1 / bump picture size); c195 the eye; c238 the fog
// mapping (scale, offset of the view depth); c240 (0, 0.5, 1, 2).
// Outputs: oT0 the bump picture's coordinates (world x, y over its size); oT1 the reflection
// picture's coordinates (world x, y over the rain distance); oT2.x the wetness (strength, fading
// to 0 at the rain distance from the eye), oT2.y the fog factor (1 clear).
vs_2_0
dcl_position v0
dcl_normal v1
dcl_color v2
mov r0, v0
add r0.xy, v0, c14
mov r0.w, c240.z
m4x4 r1, r0, c0
mov oPos, r1
mul oT0.xy, r0, c185.w
mul oT1.xy, r0, c185.x
sub r2.xyz, r0, c195
dp3 r2.x, r2, r2
add r2.x, r2.x, c240.y
rsq r2.y, r2.x
mul r2.x, r2.x, r2.y
mad r2.x, -r2.x, c185.x, c240.z
max r2.x, r2.x, c240.x
min r2.x, r2.x, c240.z
mul oT2.x, r2.x, c185.y
mad r3.x, r1.w, c238.x, c238.y
max r3.x, r3.x, c240.x
min oT2.y, r3.x, c240.z
