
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
	mov r0, #VICTIM_HIGH
	orr r0, r0, #VICTIM_LOW
	ldr r6, [r0]                  @ the victim's line
	STORES
	mov r2, r0
	mov r1, #OTHERS
	cmp r1, #0
	beq miss
others:
	add r0, r0, #STEP             @ the bank's other lines
	ldr r7, [r0]
	subs r1, r1, #1
	bne others
miss:
	add r0, r0, #STEP
	ldr r8, [r0]                  @ a miss that replaces the victim
	ldr r5, [r2, #20]             @ the victim's old line right behind
	mcr p15, 0, r0, c7, c10, 4
	mov r9, #1
	b epilogue
epilogue:
	b epilogue
data:
	.word 0
