// The chip's own checks of a self-checking generated test: the AMBA
// stream's read data against load_amba_meta_data's records every core
// cycle, and at the end of a test the journal that the threads appended
// to SRAM against each thread's expected journal. They read the chip's
// controls, its memories, the FBI's views and the AMBA transactor, and
// compare through the microengines' record compare (fbox_meta.h).
#pragma once

class Array;
class Chip;

// Once per core cycle while the chip's AMBA meta data is loaded.
void amba_meta_compare(Chip& chip);
// A new AMBA meta stream starts at its first request.
void reset_amba_meta_cursor(Chip& chip);

// The expected journal of thread t (4 x microengine + context; above 23 the
// core's), or null.
Array* thread_journal_array(Chip& chip, int t);

// The end-of-test walk of the chip's journal area. 1 when every word
// checked; 0 after the reports.
int check_sram_journal(Chip& chip);
