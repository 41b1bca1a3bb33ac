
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
	ldr r5, =0x11223344
	ldr r1, [r0]                  @ the line filled
	strb r5, [r0, #1]
	strh r5, [r0, #6]
	strb r5, [r0, #19]
	ldr r2, [r0]
	ldr r3, [r0, #4]
	ldr r4, [r0, #16]
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
