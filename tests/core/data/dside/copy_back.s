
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
	ldr r0, =0x2000
	ldr r1, [r0]
	STORES
	ldr r1, =0x200000
	b stores
	.balign 32
stores:
	FILL
	ldr r0, =ADDRESS
	mcr p15, 0, r0, c7, OPERATION
	ldr r4, =0x5A5A               @ a load straight after
	mcr p15, 0, r0, c7, c10, 4
	mov r9, #1
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
