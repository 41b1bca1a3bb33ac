// Hands the chip models to the DIRA_* interface: fills the kernel's
// dira_services table (chips, microstores, the AMBA bus-master queue, meta
// tags and the board's bus lists).
#pragma once

// Start-up calls it once; calling it again changes nothing.
void install_dira_chip_services();
