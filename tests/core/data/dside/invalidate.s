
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
	mov r0, #0x2000
	ldr r1, [r0]                  @ bank 0, the first half made dirty
	str r3, [r0, #4]
	ldr r2, [r0, #0x20]           @ bank 1, clean
	mov r1, #ADDRESS
	mcr p15, 0, r1, c7, OPERATION
	ldr r4, [r0, #4]              @ a load straight after
	mov r9, #1
	b epilogue
epilogue:
	b epilogue
data:
	.word 0
