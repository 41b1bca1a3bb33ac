
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x3000
	ldr r1, [r0, #8]
	ldrsb r2, [r0, #9]
	mcr p15, 0, r0, c7, c10, 1
	ldr r3, =0x200100
	ldr r3, [r3]
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
