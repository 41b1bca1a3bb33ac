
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
	ldr r1, [r0, #8]              @ line fill
	ldr r2, =0x200100
	ldr r2, [r2]                  @ uncached: one word
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
