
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
	ldr r1, [r0]
	mov r3, #0x55
	str r3, [r0, #20]             @ word 5: the second half dirty
	mcr p15, 0, r0, c7, c10, 1
	mcr p15, 0, r0, c7, c10, 4
	ldr r4, [r0, #20]             @ still cached, now clean
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
