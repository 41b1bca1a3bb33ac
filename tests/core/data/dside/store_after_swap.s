
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	adr r11, data
	mov r8, #0x78
	mov r14, #0x8f
	swpb r3, r8, [r11]
	strb r14, [r11, #37]
	DRAIN
epilogue:
	b epilogue
	.balign 16
data:
	.word 0xa0a0a0a0, 0xa1a1a1a1, 0xa2a2a2a2, 0xa3a3a3a3
	.word 0xa4a4a4a4, 0xa5a5a5a5, 0xa6a6a6a6, 0xa7a7a7a7
	.word 0xa8a8a8a8, 0xa9a9a9a9, 0xaaaaaaaa, 0xabababab
	.word 0xacacacac, 0xadadadad, 0xaeaeaeae, 0xafafafaf
