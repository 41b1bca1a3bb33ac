
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
	.word enable
	.word last
body:
	mov r0, #0x1000
	mcr p15, 0, r0, c1, c0, 0     @ instruction cache on
	mov r7, #2
	b again
	.balign 32
again:
	mcr p15, 0, r0, c15, c4, 1    @ clear the LFSR and its loading
enable:
	LOAD
	add r1, r1, #1
	add r2, r2, #2
	add r3, r3, #3
	eor r4, r4, r1, lsl #3
	sub r2, r2, r3
last:
	mcr p15, 0, r0, c15, c8, 1    @ LFSR to abort r14
	mov r8, r8
	mov r8, r8
	mov r8, r8
	subs r7, r7, #1
	bne again
	msr cpsr_c, #0xd7
	mov r5, r14
	msr cpsr_c, #0xd3
	mcr p15, 0, r0, c15, c1, 2    @ clock switching on
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
