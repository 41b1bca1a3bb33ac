/*
 * Defines the shared message number, already 1 before any reset runs.
 */
#include "chip/pci_eval.h"

int32_t pci_message_number = 1;
