// Grass (declaration slot 6: v0 position, v1 normal, v2 texture coordinates, v3 colour), three
// crossed quads per item, positions local to the grass cell. The top vertices carry a colour
// alpha (the bottom ones none): they sway with the wind by that weight.
// Constants: c0..c3 transpose(view x projection); c11 the cell origin; c190 ambient; c195 the
// eye; c200 light 0 vector (towards the light), c201 its colour; c240 (0, 0.5, 1, 2); c241 (ambient scale, sun
// scale, 1 / grass range, 2); c243 (wind x, wind y, grass value, phase).
// Outputs: oT0 the texture coordinates; oD0 the light, its alpha fading out towards the range.
vs_2_0
dcl_position v0
dcl_normal v1
dcl_texcoord v2
dcl_color v3
mov r0, v0
add r0.xyz, v0, c11
mov r0.w, c240.z
mad r0.xy, c243, v3.w, r0
m4x4 oPos, r0, c0
mov oT0.xy, v2
add r1.xyz, r0, -c195
dp3 r1.x, r1, r1
rsq r1.y, r1.x
rcp r1.x, r1.y
mul r1.x, r1.x, c241.z
add r1.x, c240.z, -r1.x
mul r1.x, r1.x, c240.w
max r1.x, r1.x, c240.x
min r1.x, r1.x, c240.z
dp3 r2.x, v1, c200
max r2.x, r2.x, c240.x
mul r2.x, r2.x, c241.y
mul r3, c190, c241.x
mad r3.rgb, c201, r2.x, r3
mov oD0.rgb, r3
mov oD0.a, r1.x
