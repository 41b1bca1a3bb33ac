
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r3, =0x1000
	mov r0, #0x80
	mcr p15, 0, r0, c1, c0, 0     @ big-endian
	ldrb r1, [r3, #2]
	ldrh r2, [r3, #2]
	ldrsb r4, [r3, #3]
	ldrsh r5, [r3]
	ldrsb r6, [r3, #1]
	ldr r7, [r3]
	mov r0, #0
	mcr p15, 0, r0, c1, c0, 0
	ldrb r8, [r3, #2]
	ldrsh r9, [r3, #2]
	ldr r10, [r3, #1]
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
