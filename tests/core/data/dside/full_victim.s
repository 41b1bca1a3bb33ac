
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
	str r3, [r0]                  @ dirty
	ldr r0, =0x102100
	ldr r7, [r0]                  @ the other mini line
	ldr r1, =0x200000
	ldr r0, =0x102200
	b stores
	.balign 32
stores:
	stmia r1!, {r2-r5, r9-r12}    @ six entries, two per store multiple
	stmia r1!, {r2-r5, r9-r12}
	stmia r1!, {r2-r5, r9-r12}
	ldr r8, [r0]                  @ replaces the dirty mini line
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
