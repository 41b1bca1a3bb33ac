
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0xffffffff
	mcr p15, 0, r0, c2, c0, 0
	mov r0, #0
	mcr p15, 0, r0, c1, c0, 0
	mrc p15, 0, r1, c1, c0, 0
	mrc p15, 0, r2, c2, c0, 0
	ldr r0, =0xe4e4e4e4
	mcr p15, 0, r0, c3, c0, 0
	mrc p15, 0, r3, c3, c0, 0
	ldr r0, =0xfffff5a5
	mcr p15, 0, r0, c5, c0, 0
	mrc p15, 0, r4, c5, c0, 0
	ldr r0, =0x12345678
	mcr p15, 0, r0, c6, c0, 0
	mrc p15, 0, r5, c6, c0, 0
	ldr r0, =0xfe000001
	mcr p15, 0, r0, c13, c0, 0
	mrc p15, 0, r6, c13, c0, 0
	mrc p15, 0, r7, c0, c0, 0
	mrc p15, 0, r8, c4, c0, 0
	mrc p15, 0, r9, c15, c0, 0
	ldr r0, =0xa1
	mcr p15, 0, r0, c14, c0, 0
	ldr r0, =0xa2
	mcr p15, 0, r0, c14, c1, 0
	ldr r0, =0xa3
	mcr p15, 0, r0, c14, c2, 0
	ldr r0, =0xa4
	mcr p15, 0, r0, c14, c3, 0
	mrc p15, 0, r10, c14, c0, 0
	mrc p15, 0, r11, c14, c1, 0
	mrc p15, 0, r12, c14, c2, 0
	mrc p15, 0, r13, c14, c3, 0
	mov r0, #0
	mcr p15, 0, r0, c13, c0, 0
	ldr r0, =0x338e
	mcr p15, 0, r0, c1, c0, 0
	mrc p15, 0, r14, c1, c0, 0
	mov r0, #0
	mcr p15, 0, r0, c1, c0, 0
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
