/*
 * Defines the version text and the pointer to the current options.
 */
#include "assembler/common/options.h"

const char* const mcasm_version_text = "1.2.76";

Mcasm_options* mcasm_options = nullptr;
