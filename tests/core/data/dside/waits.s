
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mrc p15, 0, r1, c1, c0, 0
	orr r1, r1, #0x1000
	mcr p15, 0, r1, c1, c0, 0     @ instruction cache on
	ldr r0, =0x3000
	ldr r1, [r0, #8]              @ line fill
	ldr r2, =0x200100
	ldr r2, [r2]                  @ uncached: one beat
	ldr r0, =0x200400
	mcr p15, 0, r0, c9, c9, 2     @ SB entry 1: eight words
	ldr r3, [r0, #0x14]
	ldr r0, =0x300000
	ldr r4, =0x51515151
	ldr r5, =0x52525252
	ldr r6, =0x53535353
	ldr r7, =0x54545454
	stmia r0, {r4-r7}             @ one block of four words
	ldr r0, =0x3000
	str r4, [r0]
	str r7, [r0, #0x1c]           @ both halves dirty
	mcr p15, 0, r0, c7, c10, 1    @ copy back: eight beats
	mcr p15, 0, r0, c7, c10, 4    @ drain
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
