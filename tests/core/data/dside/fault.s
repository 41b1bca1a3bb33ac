
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
	.word handler
	.word at_access
body:
	mov r6, #0
	ldr r4, =VALUE
	ldr r3, =ADDRESS
	ldr r0, =DSA
	mcr p15, 0, r0, c14, c0, 0
	ldr r0, =DSD
	mcr p15, 0, r0, c14, c1, 0
	ldr r0, =0xff
	mcr p15, 0, r0, c14, c2, 0
	ldr r0, =DSC
	mcr p15, 0, r0, c14, c3, 0
	mov r0, #0x4000
	mcr p15, 0, r0, c2, c0, 0
	ldr r0, =0x55555505
	mcr p15, 0, r0, c3, c0, 0
	ldr r0, =CONTROL
	mcr p15, 0, r0, c1, c0, 0
	MODE
at_access:
	ACCESS
	mov r6, #1
	b epilogue
handler:
	mrc p15, 0, r0, c5, c0, 0
	mrc p15, 0, r1, c6, c0, 0
	mov r2, lr
	mrs r5, cpsr
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
