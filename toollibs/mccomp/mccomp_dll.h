/* The compiler driver library (libmccomp.so): runs the outside microcode C
   compiler "mccomp" found on the PATH, as a library with the assembler
   library's interface, and turns its output lines into messages. Callable
   from C. */
#ifndef MCCOMP_DLL_H
#define MCCOMP_DLL_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { MCCOMP_MSG_REMARK = 0, MCCOMP_MSG_WARNING = 1, MCCOMP_MSG_ERROR = 2 } MCCOMP_MSG_SEVERITY;

/* file is "" (never null) when the line names none, and line is then 0. The
   texts live only for the call. */
typedef void (*Mccomp_msg_callback)(const char* file, int line, MCCOMP_MSG_SEVERITY severity,
                                    const char* text);

/* Every element of argv is a compiler argument (there is no program name);
   "-Fo<file>" names the output and is passed as
   "-mP1OPT_source_file_name=<file>" at the end. Returns 1 when the compiler
   exits with status 0, else 0. */
int mccomp_main_dll(int argc, char** argv);

/* Installs callback (null drops the messages); returns the one replaced. */
Mccomp_msg_callback mccomp_register_msg_callback_dll(Mccomp_msg_callback callback);

#ifdef __cplusplus
}
#endif

#endif
