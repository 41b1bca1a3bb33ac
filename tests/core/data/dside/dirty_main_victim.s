
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r3, #0x77
	mov r0, #0x40000              @ bank 0 of the main cache
	ldr r1, [r0]
	str r3, [r0, #24]             @ word 6: the second half dirty
	mov r2, #32
more:
	add r0, r0, #0x100            @ the next line of bank 0
	ldr r1, [r0]
	subs r2, r2, #1
	bne more
	mcr p15, 0, r0, c7, c10, 4
	mov r9, #1
	b epilogue
epilogue:
	b epilogue
data:
	.word 0
