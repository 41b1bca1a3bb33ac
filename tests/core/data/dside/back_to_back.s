
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x4000
	ldr r1, =0x55555555
	ldr r2, =0xc000
	ldr r3, =0x100000
	ldr r4, =0x81
	mcr p15, 0, r0, c2, c0, 0     @ tables at 0x4000
	mcr p15, 0, r1, c3, c0, 0     @ every domain a client
	mcr p15, 0, r4, c1, c0, 0     @ translation on, big-endian
	ldrb r5, [r3]                 @ through 0x4000, lane 3
	mcr p15, 0, r2, c2, c0, 0     @ tables at 0xc000
	mcr p15, 0, r0, c8, c7, 0     @ forget the translations
	ldrb r6, [r3, #1]             @ through 0xc000, lane 2
	mov r0, #1
	mcr p15, 0, r0, c1, c0, 0     @ little-endian
	ldrb r7, [r3, #1]             @ lane 1
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
