
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x3000
	ldr r1, [r0, #8]              @ a line, waiting for its third word
	ldr r2, [r0, #0x3c]           @ a line, waiting for its last word
	ldr r3, =0x200100
	ldr r3, [r3]                  @ uncached: one word
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
