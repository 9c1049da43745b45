// Gaussian blur, vertical pass: nine taps at -4..4 steps around the texel, two per texture
// coordinate register (xy and zw), the last one alone in oT4.xy.
// c240 = (0, 4 / width, 1, 4 / height): the step is c240.y across, c240.w down.
vs_2_0
#define ZERO c240.x
#define STEP c240.w
dcl_position v0
dcl_texcoord v1
mov oPos, v0
mov r0.x, STEP
add r1.x, r0.x, r0.x
add r2.x, r1.x, r0.x
add r3.x, r1.x, r1.x
mov r4, v1.xyxy
mov r5, ZERO
mov r5.y, r3.x
mov r5.w, r2.x
sub oT0, r4, r5
mov r5.y, r1.x
mov r5.w, r0.x
sub oT1, r4, r5
mov r5.y, ZERO
add oT2, r4, r5
mov r5.y, r1.x
mov r5.w, r2.x
add oT3, r4, r5
mov r5.y, r3.x
mov r5.w, ZERO
add oT4, r4, r5
