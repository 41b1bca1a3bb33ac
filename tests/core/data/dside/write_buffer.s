
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r1, #0x11
	mov r2, #0x22
	mov r3, #0x33
	mov r4, #0x44
	mov r5, #0x55
	mov r6, #0x66
	ldr r0, =0x3000
	stmia r0, {r1-r4}             @ misses: merged into one entry
	str r5, [r0, #0x40]           @ single stores: an entry each
	str r6, [r0, #0x84]
	ldr r7, [r0, #0x40]           @ its line waits for the buffer
	ldr r0, =0x200000
	strb r5, [r0, #1]             @ bufferable, not cacheable
	ldr r0, =0x300000
	str r6, [r0]                  @ unbuffered: waits for the bus
	mov r8, #1
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
