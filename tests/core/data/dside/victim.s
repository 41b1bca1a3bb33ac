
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
	ldr r0, =0x102000
	ldr r6, [r0]                  @ a mini line
	STORES
	ldr r0, =0x102100
	ldr r7, [r0]                  @ the other mini line
	ldr r1, =0x200000
	ldr r0, =0x102200
	b stores
	.balign 32
stores:
	FILL
	ldr r8, [r0]                  @ replaces the first
	mcr p15, 0, r0, c7, c10, 4
	mov r9, #1
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
