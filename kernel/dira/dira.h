/* The simulator's programmatic interface: the DIRA_* functions that a host
 * program (a debugger front end, the remote simulation server, a foreign
 * device model) uses to find states by name, read and write them, run
 * console commands, stop a run and learn what the simulator does through
 * callbacks.
 *
 * Plain C: every function has C linkage and is exported by libsimcore.so
 * under its own name, so a host may dlopen() the library and dlsym() the
 * entries one by one.
 *
 * Threads. Every entry except the console-line entries (DIRA_start_console,
 * DIRA_init_gui_console, DIRA_gui_execute_command) and the AMBA entries
 * holds the simulator's recursive interface lock for its whole body: a
 * call from another thread is atomic against the simulation's time slots
 * and against the other calls. Callbacks run on the thread that runs the
 * simulation, possibly while it holds the lock; a callback may call the
 * interface again.
 *
 * Failures are reported through the simulator's error output and returned
 * as the failure value of the entry (mostly 0); nothing throws. An entry
 * called before DIRA_initialize returns 0 (DIRA_get_handle: -1).
 */
#ifndef KIT_KERNEL_DIRA_H
#define KIT_KERNEL_DIRA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define DIRA_EXPORT __attribute__((visibility("default")))
#else
#define DIRA_EXPORT
#endif

/* A state handle: issued in increasing order from 0, never reused; -1 is
 * never a handle. */
typedef int32_t DIRA_HANDLE;

/* Clock domains. */
enum { DIRA_CLK_CORE = 0, DIRA_CLK_FBUS = 1, DIRA_CLK_PCI = 2 };

/* Element index of DIRA_get_handle for the whole state. */
#define DIRA_WHOLE_STATE (-1)

/* Words of the reference-status record (DIRA_get_meta_tag, Ref_Status
 * callback) and of the decomposed reference packet. */
#define DIRA_REF_STATUS_WORDS 20
#define DIRA_REF_PACKET_WORDS 4
#define DIRA_DECOMPOSED_REF_WORDS 18

/* Codes of DIRA_decompose_ref_packet's first word: SDRAM and SRAM below,
 * 12 to 15 scratch commands 0, 1, 6, 5, 16 to 20 FBI commands 7, 6, 0, 4
 * (on CSR 4) and 4 (others); 0xFFFFFFFF for a command without a code. */
enum {
    DIRA_REF_SDRAM_READ = 0,
    DIRA_REF_SDRAM_WRITE = 1,
    DIRA_REF_SDRAM_WRITE_FROM_RFIFO = 2,
    DIRA_REF_SDRAM_READ_TO_TFIFO = 3,
    DIRA_REF_SRAM_READ = 4,
    DIRA_REF_SRAM_READ_LOCK = 5,
    DIRA_REF_SRAM_WRITE = 6,
    DIRA_REF_SRAM_WRITE_UNLOCK = 7,
    DIRA_REF_SRAM_UNLOCK = 8,
    DIRA_REF_SRAM_POP = 9,
    DIRA_REF_SRAM_PUSH = 10,
    DIRA_REF_SRAM_BIT_WR = 11
};

/* The characteristics of a statistics collector (636 bytes). A title or
 * units text of 300 characters or more is left unwritten. */
typedef struct DIRA_STAT_CHARACTERISTIC {
    int32_t min;
    int32_t max;
    int32_t samples;
    int32_t total;
    int32_t first_bucket_value;
    int32_t last_bucket_value;
    int32_t bucket_width;
    int32_t bucket_count;
    int32_t has_bucket_names;
    char title[300];
    char units[300];
} DIRA_STAT_CHARACTERISTIC;

/* ---- callback types ---- */
typedef void (*DIRA_CB_CHIP_NAME)(const char* chip_name);
typedef void (*DIRA_CB_VOID)(void);
typedef void (*DIRA_CB_INT)(int value);
typedef void (*DIRA_CB_TEXT)(const char* text);
/* chip, microengine number, 1 loaded / 0 pages freed */
typedef void (*DIRA_CB_LOAD_UCODE)(const char* chip_name, int fbox, int loaded);
/* chip, microengine number, microword address, context (stop) or thread
 * mask (set, changed; 0 removed) */
typedef void (*DIRA_CB_BREAKPOINT)(const char* chip_name, int fbox, int uaddr, int ctx_or_mask);
/* The reference-status record: the chip's name (a copy valid during the
 * call; it takes the place of the record's word 0, which a 32-bit word
 * cannot hold here) and the DIRA_REF_STATUS_WORDS words, word 0 unused. */
typedef void (*DIRA_CB_REF_STATUS)(const char* chip_name, uint32_t* record);
typedef int (*DIRA_CB_CONSOLE_INPUT)(char* buffer, int size);
/* State transition and its cancellation: (handle, user data); the results
 * are collected but not acted upon. */
typedef int (*DIRA_CB_STATE_TRANSITION)(DIRA_HANDLE handle, void* user_data);
/* Foreign-model hooks: 1 for success. */
typedef int (*DIRA_FOREIGN_MODEL_FN)(void);
/* External save/restore: file name, 1 save / 0 restore; 1 for success. */
typedef int (*DIRA_CB_SAVE_RESTORE)(const char* file_name, int save);
/* AMBA interrupt: the user value and the chip's two interrupt words. */
typedef void (*DIRA_AMBA_CALLBACK)(void* user, uint32_t interrupt0, uint32_t interrupt1);
/* A host function callable from console scripts: up to 3 text arguments
 * followed by up to 5 int arguments, returning an int. Cast to this
 * generic type to register it. */
typedef void (*DIRA_CONSOLE_FUNCTION)(void);

/* ---- start-up and console ---- */

/* Registers the console commands, creates the simulator and installs the
 * Ctrl-C handler. 1 when ready, 0 on failure. */
DIRA_EXPORT int DIRA_initialize(void);
/* Runs the interactive console until it ends, then shuts the simulator
 * down. No lock. 1. */
DIRA_EXPORT int DIRA_start_console(void);
/* Prepares the console for a host that feeds it lines. No lock. 1. */
DIRA_EXPORT int DIRA_init_gui_console(void);
/* One console line from the host (statements may span several calls);
 * runs on the calling thread without holding the lock. 1. */
DIRA_EXPORT int DIRA_gui_execute_command(const char* line);
/* One console line, holding the lock for the whole command (runs it
 * starts included). 1. */
DIRA_EXPORT int DIRA_ExecuteCommandStr(const char* command);
/* Stop the executing command's run at the end of the current time slot
 * (halt code 10), or its command files. Does nothing while no command
 * executes. 1. */
DIRA_EXPORT int DIRA_stop_execution(void);
/* The same, stopping at the next cycle start of the domain. 1. */
DIRA_EXPORT int DIRA_stop_execution_at_clk(int domain);
/* Ends the console loop after the current command. 1. */
DIRA_EXPORT int DIRA_exit_transactor(void);
/* Installs (on != 0) or removes the Ctrl-C handler. 1. */
DIRA_EXPORT int DIRA_set_ctrl_c_handler(int on);
/* 1 in GUI mode (entered by DIRA_get_handle("__gui__", ...)). */
DIRA_EXPORT int DIRA_get_gui_mode(void);

/* ---- output ---- */
DIRA_EXPORT int DIRA_output_to_console(const char* text);
DIRA_EXPORT int DIRA_printf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
DIRA_EXPORT int DIRA_error_printf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* ---- handles and names ---- */

/* The handle of a state (element -1: the whole state; for an array or
 * FIFO -1 stands for the whole array). Asking again for the same state and
 * element gives the same handle with its reference count raised. -1 when
 * no state has that name, the element does not fit, or the name is null.
 * The name "__gui__" switches the simulator into GUI mode and gives -1. */
DIRA_EXPORT DIRA_HANDLE DIRA_get_handle(const char* state_name, int element);
/* The handle of a FIFO entry counted from the oldest; -1 when the state is
 * not a FIFO. */
DIRA_EXPORT DIRA_HANDLE DIRA_get_fifo_handle(const char* fifo_name, int position);
/* Drops one reference; the last one makes the handle stale. 1, or 0 for
 * an invalid handle. */
DIRA_EXPORT int DIRA_delete_handle(DIRA_HANDLE handle);
/* A pattern (with '*' wildcards) starts a search, null continues it. 1
 * with the next matching name in buffer, 0 when there is none, -1 when the
 * name does not fit buffer_size bytes (the search moves past it). */
DIRA_EXPORT int DIRA_find_wildcard_state_name(const char* pattern, char* buffer, int buffer_size);
/* 1 for a valid handle: the name into name (name_size bytes, always
 * terminated), the width in bits, the array size (minus the capacity for a
 * FIFO, the element count for an arrayed state, else -1). Each out
 * argument may be null. -1 when the name was cut to fit name_size. */
DIRA_EXPORT int DIRA_get_state_info(DIRA_HANDLE handle, char* name, int name_size, int* width,
                                    int* array_size);

/* ---- values ---- */

/* Reads the state (or the handle's element) into words, one word per
 * started 32 bits. 1, 0 on failure, -1 for data that is not valid. */
DIRA_EXPORT int DIRA_get_state_value(DIRA_HANDLE handle, uint32_t* words);
/* Reads a set of states under one lock, for a host that samples the same
 * states every cycle through handles it took once: the low word of each
 * handle's state (or element) into values[i] (0 unless read with 1), and into
 * results[i] (results may be null) what DIRA_get_state_value gives for
 * that handle, with its messages. The number of handles read with 1; 0
 * for a negative count or a null handles or values. */
DIRA_EXPORT int DIRA_get_state_values(const DIRA_HANDLE* handles, int count, uint32_t* values, int* results);
/* Writes the state (or the handle's element). 1 or 0. */
DIRA_EXPORT int DIRA_set_state_value(DIRA_HANDLE handle, const uint32_t* words);
/* Element access of an arrayed state (or a FIFO slot) through a handle of
 * the state. 1, 0 on failure, -1 for an element that is not valid. */
DIRA_EXPORT int DIRA_get_array_state_value(DIRA_HANDLE handle, int element, uint32_t* words);
DIRA_EXPORT int DIRA_set_array_state_value(DIRA_HANDLE handle, int element, const uint32_t* words);
/* FIFO fill level and capacity. 1 or 0. */
DIRA_EXPORT int DIRA_get_fifo_fullness(DIRA_HANDLE handle, int* entries_in_use, int* capacity);
/* The entry at a position from the oldest: 1 when copied, -1 for a
 * position inside the capacity but beyond the fill level, 0 otherwise. */
DIRA_EXPORT int DIRA_get_fifo_state_value(DIRA_HANDLE handle, int position, uint32_t* words);
/* Writes the entry at a position inside the capacity: 1 when the position
 * is below the fill level, else 0. */
DIRA_EXPORT int DIRA_set_fifo_state_value(DIRA_HANDLE handle, int position, const uint32_t* words);
/* The data of a CAM entry in use: 1 with *width bits in words; 0 for an
 * entry outside the CAM or not in use; -1 (width set, nothing copied) when
 * the data needs more than word_capacity words. */
DIRA_EXPORT int DIRA_get_cam_data(DIRA_HANDLE handle, int entry, uint32_t* words, int word_capacity,
                                  int* width);
/* Statistics collectors. 1 or 0. The bucket's name goes into name
 * (name_size bytes, always terminated; "" for a bucket without one); -1
 * when it was cut to fit. */
DIRA_EXPORT int DIRA_get_stat_characteristic(DIRA_HANDLE handle, DIRA_STAT_CHARACTERISTIC* record);
DIRA_EXPORT int DIRA_get_stat_bucket_data(DIRA_HANDLE handle, int bucket, int32_t* count, char* name,
                                          int name_size);

/* ---- buses ---- */

/* Creates a bus of the board. 1; -1 when a bus of that name exists; 0 on
 * failure. */
DIRA_EXPORT int DIRA_add_bus(const char* bus_name, int domain, int width);
/* A client of a bus; only from a foreign model's initialize hook. 1 or 0. */
DIRA_EXPORT int DIRA_add_bus_client(const char* bus_name, const char* client_name);
DIRA_EXPORT int DIRA_set_bus_validity_checks(const char* bus_name, int32_t min_warning, int32_t min_error,
                                             int32_t max_warning, int32_t max_limit);
/* The clients that drove the bus this cycle: *count, their names joined by
 * "," into names (names_size bytes, always terminated). Result: the handle
 * of the only driver's state, -2 for a deposit ("model magic"), else -1. */
DIRA_EXPORT int DIRA_client_driving_bus(DIRA_HANDLE handle, int* count, char* names, int names_size);
DIRA_EXPORT int DIRA_deposit_bus_data(DIRA_HANDLE handle, uint32_t value);
DIRA_EXPORT int DIRA_bus_data_validity(DIRA_HANDLE handle, int* valid);
DIRA_EXPORT int DIRA_bus_client_data_validity(DIRA_HANDLE handle, int* valid);

/* ---- states defined by the host ---- */

/* A 32-bit console variable. 1; -1 when it exists already; 0 when the name
 * belongs to another kind of state. */
DIRA_EXPORT int DIRA_define_console_variable(const char* name);
/* Registers the host's word as a 32-bit signal (the word becomes 0);
 * excluded != 0 keeps it out of save, restore and reset. 1 or 0. */
DIRA_EXPORT int DIRA_import_state(const char* name, uint32_t* word, int excluded);
/* A host function callable from scripts with 0-3 text and 0-5 int
 * arguments. 1 or 0. */
DIRA_EXPORT int DIRA_register_console_function(const char* name, DIRA_CONSOLE_FUNCTION function,
                                               int text_args, int int_args);

/* ---- chip and references ---- */

/* Product code with the chip revision (param.major_stepping, at most 15)
 * in the low four bits. */
DIRA_EXPORT uint32_t DIRA_get_chip_id(void);
DIRA_EXPORT uint32_t DIRA_get_chip_revision(void);
/* The label at a microstore address of the named microengine ("f0".."f5")
 * into text (text_size bytes, always terminated; "" when none). 1, 0 when
 * there is no such microengine or address, -1 when the label was cut. */
DIRA_EXPORT int DIRA_get_ucode_label(const char* fbox_name, int address, char* text, int text_size);
/* AMBA bus-master requests of a chip. The request is checked under the
 * lock but queued without it: queueing may wait for the simulation. */
DIRA_EXPORT int DIRA_amba_add_req(const char* chip_name, int write, uint32_t byte_address, int size,
                                  int burst_size, int blank_cycles, const uint32_t* data_words,
                                  int end_marker);
DIRA_EXPORT int DIRA_amba_get_read_data(const char* chip_name, uint32_t* word);
DIRA_EXPORT int DIRA_amba_set_callback_delay(const char* chip_name, int cycles);
DIRA_EXPORT int DIRA_amba_define_callback(const char* chip_name, DIRA_AMBA_CALLBACK callback, void* user);
/* The live meta tag named by bits 99..68 of the packet, copied into the
 * 20-word record (word 0 left alone, word 13 set to 6). 1, or 0. */
DIRA_EXPORT int DIRA_get_meta_tag(const uint32_t* packet, uint32_t* record);
/* Splits a 100-bit reference packet of a unit (0 SRAM, 1 SDRAM, 2 FBI and
 * scratch) into the 18-word record: code, address, then eight (value,
 * present) pairs. 1, or 0 for a null pointer. */
DIRA_EXPORT int DIRA_decompose_ref_packet(const uint32_t* packet, uint32_t* record, int unit);

/* ---- clocks ---- */

/* sim.time divided by the domain's period (0 for period 0); -1 for another
 * domain. */
DIRA_EXPORT int64_t DIRA_clock_cycle(int domain);
/* The same, with the percentage of the current cycle already elapsed. */
DIRA_EXPORT int64_t DIRA_clock_cycle_with_remainder(int domain, double* percent);
/* 1 when the current time starts a cycle of the domain. */
DIRA_EXPORT int DIRA_start_of_cycle(int domain);

/* ---- host callbacks: each stores the function (null clears it); 1 ---- */
DIRA_EXPORT int DIRA_Define_Callback_Create_Chip(DIRA_CB_CHIP_NAME callback);
DIRA_EXPORT int DIRA_Define_Callback_Init_Sim(DIRA_CB_VOID callback);
DIRA_EXPORT int DIRA_Define_Automatic_Sim_Halt(DIRA_CB_INT callback);
DIRA_EXPORT int DIRA_Define_Callback_Sim_Reset(DIRA_CB_VOID callback);
DIRA_EXPORT int DIRA_Define_Callback_Restore(DIRA_CB_VOID callback);
DIRA_EXPORT int DIRA_Define_Callback_Load_Ucode(DIRA_CB_LOAD_UCODE callback);
DIRA_EXPORT int DIRA_Define_Callback_Breakpoint_Event(DIRA_CB_BREAKPOINT callback);
DIRA_EXPORT int DIRA_Define_Callback_Breakpoint(DIRA_CB_BREAKPOINT callback);
DIRA_EXPORT int DIRA_Define_Callback_Default_Go_Clock_Domain(DIRA_CB_INT callback);
DIRA_EXPORT int DIRA_Define_Callback_Ref_Status(DIRA_CB_REF_STATUS callback);
DIRA_EXPORT int DIRA_Define_Callback_Output_Message(DIRA_CB_TEXT callback);
DIRA_EXPORT int DIRA_Define_Callback_Set_Prompt(DIRA_CB_TEXT callback);
DIRA_EXPORT int DIRA_Define_Callback_Get_Console_Input(DIRA_CB_CONSOLE_INPUT callback);
DIRA_EXPORT int DIRA_Define_Callback_Handle_Deleted(DIRA_CB_INT callback);

/* ---- state-transition callbacks ---- */

/* The cancel callback must be defined first. 1 or 0. */
DIRA_EXPORT int DIRA_Define_Cancel_Callback_State_Transition(DIRA_HANDLE handle,
                                                             DIRA_CB_STATE_TRANSITION cancel);
/* Called after each time slot in which the handle's state changed;
 * higher priorities first, equal ones in definition order. 1 or 0. */
DIRA_EXPORT int DIRA_Define_Callback_State_Transition(DIRA_HANDLE handle, int priority,
                                                      DIRA_CB_STATE_TRANSITION callback, void* user_data);
/* Calls the cancel callback and removes the transition callback. 1; -1
 * when none is defined; 0 for a bad handle. */
DIRA_EXPORT int DIRA_Cancel_State_Transition_Callback(DIRA_HANDLE handle);

/* ---- foreign models and external save/restore ---- */

/* At most 10 models; all five hooks are required (0 otherwise). 1 (also
 * when the table is full, after a report). */
DIRA_EXPORT int DIRA_Register_Foreign_Model(const char* name, DIRA_FOREIGN_MODEL_FN initialize,
                                            DIRA_FOREIGN_MODEL_FN pre_sim, DIRA_FOREIGN_MODEL_FN post_sim,
                                            DIRA_FOREIGN_MODEL_FN exit, DIRA_FOREIGN_MODEL_FN reset);
/* The older single-model form: registers an unnamed model when none is
 * registered yet, else 0. */
DIRA_EXPORT int DIRA_Define_Callback_Foreign_Model_Calls(DIRA_FOREIGN_MODEL_FN initialize,
                                                         DIRA_FOREIGN_MODEL_FN pre_sim,
                                                         DIRA_FOREIGN_MODEL_FN post_sim,
                                                         DIRA_FOREIGN_MODEL_FN exit,
                                                         DIRA_FOREIGN_MODEL_FN reset);
/* At most 10. 1. */
DIRA_EXPORT int DIRA_Define_Callback_External_Save_Restore(DIRA_CB_SAVE_RESTORE callback);

#ifdef __cplusplus
}
#endif

#endif /* KIT_KERNEL_DIRA_H */
