dep/s k.c_reset = 1
go 6
dep/s k.c_reset = 0
go 20
sram_write(3, 0x55);
printf("%x\n", sram_read(3));
sram_set_bits(12, 0xF0);
sram_push(2, 0x40);
sram_pop(2, 0);
csr_set("FBI", "IREG", 5);
csr_get("FBI", "SEND_CMD");
csr_get("NONE", "X");
sdram_write(9, 7);
