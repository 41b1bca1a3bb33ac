
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r0, #0x100000
	orr r0, r0, #0x2000
	ldr r1, [r0]                  @ X
	ldr r2, [r0, #0x100]          @ Y, the other mini line
	ldr r3, [r0, #0x200]          @ Z replaces X
	WAIT
	HIT                           @ Y hit
	ldr r5, [r0, #0x300]          @ a mini miss
	mov r6, #0x10000
wait:
	subs r6, r6, #0x1000
	bne wait
	ldr r7, [r0, #0x208]          @ Z again
	mov r9, #1
	b epilogue
epilogue:
	b epilogue
data:
	.word 0
