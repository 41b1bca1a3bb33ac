
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x2000
	ldr r1, [r0]                  @ a miss: the line is filled
	ldr r2, [r0, #4]              @ a hit
	mov r3, #0x77
	str r3, [r0, #8]              @ a hit: the first half dirty
	ldr r4, [r0, #8]
	mcr p15, 0, r0, c7, c10, 1    @ copy back: words 0 to 3 written
	mcr p15, 0, r0, c7, c10, 4    @ drain the write buffer
	mcr p15, 0, r0, c7, c6, 1     @ invalidate the line
	ldr r5, [r0]                  @ filled again
	ldr r0, =0x102000
	ldr r6, [r0]                  @ a mini line
	str r3, [r0]
	str r3, [r0, #16]             @ both halves dirty
	ldr r0, =0x102100
	ldr r7, [r0]                  @ the other mini line
	ldr r0, =0x102200
	ldr r8, [r0]                  @ replaces the first: a whole-line castout
	mcr p15, 0, r0, c7, c10, 4
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
