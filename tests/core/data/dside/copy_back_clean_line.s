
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
	ldr r1, [r0]                  @ filled: valid and clean
	mcr p15, 0, r0, c7, OPERATION
	RELOAD
	mov r3, #1
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
