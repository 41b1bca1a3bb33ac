
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x200000
	mov r1, #0
	mov r2, #20
	.balign 32
loop:
	add r1, r1, #1
	str r1, [r0], #16
	subs r2, r2, #1
	bne loop
	mcr p15, 0, r0, c7, c10, 4
	ldr r9, [r0, #-16]            @ after the last write on the bus
	mov r8, #1
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
