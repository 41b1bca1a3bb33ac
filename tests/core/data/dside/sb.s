
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x4400
	mcr p15, 0, r0, c9, c9, 2     @ entry 1: eight words
	ldr r1, [r0, #0x14]           @ waits for the fill, then hits
	ldr r2, [r0, #0x1c]
	ldr r0, =0x4434
	mcr p15, 0, r0, c9, c6, 2     @ entry 2: four words at 0x4430
	ldr r3, [r0, #8]              @ 0x443c: word 7 of entry 2
	mcr p15, 0, r0, c9, c0, 0     @ invalidate all
	ldr r0, =0x4400
	ldr r4, [r0, #0x14]           @ a miss: read on the bus
	mcr p15, 0, r0, c9, c9, 2     @ entry 1 again
	ldr r5, [r0]
	ldr r0, =0x4414
	mcr p15, 0, r0, c9, c0, 2     @ entry 0, one word inside entry 1
	ldrb r6, [r0, #1]             @ hits entry 0
	ldr r7, [r0, #4]              @ entry 1 gave up its words: the bus
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
