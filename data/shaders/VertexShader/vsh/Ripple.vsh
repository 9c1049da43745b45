// Ripple quads (FLOAT4 position: the corner in -1..1 and in w the offset 2k of ripple k's
// constants): each quad covers its ripple's ring front plus one wave length, at the water height.
// Constants: c0..c3 transpose(view x projection); per ripple c(11 + 2k) (x, y, speed, age) and
// c(12 + 2k) (strength, speed / wave length, horizontal decay, vertical decay); c240 (0, 0, water
// height, 1).
// Outputs: oT0 the offset from the ripple's centre (world units); oT1 (front radius, 1 / wave
// length, amplitude now = strength x horizontal decay ^ age, vertical decay); oT2.x 1 / speed.
vs_2_0
dcl_position v0
mova a0.x, v0.w
mov r0, c[a0.x + 11]
mov r1, c[a0.x + 12]
mul r2.x, r0.z, r0.w
rcp r3.x, r0.z
mul r2.y, r1.y, r3.x
rcp r3.y, r2.y
add r3.z, r2.x, r3.y
mul r4.xy, v0, r3.z
add r5.xy, r4, r0
mov r5.z, c240.z
mov r5.w, c240.w
m4x4 oPos, r5, c0
mov oT0.xy, r4
mov oT0.z, c240.x
pow r6.x, r1.z, r0.w
mul r6.x, r6.x, r1.x
mov oT1.x, r2.x
mov oT1.y, r2.y
mov oT1.z, r6.x
mov oT1.w, r1.w
mov oT2.x, r3.x
