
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
	ldr r1, =0x3000
	mov r3, #0x55
	str r3, [r0]                  @ unbuffered
	str r3, [r1]                  @ buffered, four entries
	str r3, [r1, #0x20]
	str r3, [r1, #0x40]
	str r3, [r1, #0x60]
	mcr p15, 0, r0, c7, c10, 4    @ drain
	ldr r4, [r0]
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
