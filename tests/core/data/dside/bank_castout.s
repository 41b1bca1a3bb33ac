
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r3, #0x55
	ldr r0, =0x20A0
	ldr r1, [r0]
	str r3, [r0]
	str r3, [r0, #20]             @ both halves dirty
	mcr p15, 0, r0, c7, c10, 1    @ copy back
	mcr p15, 0, r0, c7, c10, 4
	ldr r0, =0x1020A0
	ldr r6, [r0]                  @ a mini line
	str r3, [r0, #4]              @ its first half dirty
	ldr r0, =0x1021A0
	ldr r7, [r0]                  @ the other mini line
	ldr r0, =0x1022A0
	ldr r8, [r0]                  @ replaces the first: its half cast out
	mcr p15, 0, r0, c7, c10, 4
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
