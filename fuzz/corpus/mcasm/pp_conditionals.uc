#define ONE 1
#if ONE
a_taken
#elif 1 / 0
never_evaluated
#else
not_here
#endif
#if 0
#include "not_opened_in_false_branch.uc"
#if 1 / 0
#elif bad expression here
#else
inner_of_false
#endif
#elif ONE == 1
elif_taken
#else
not_here
#endif
#ifndef TWO
no_two
#endif
#if 2 > 1 ? 0 : 1
not_here
#elif 0
not_here
#else
else_taken
#endif
#If 1
mixed_case_directive
#ENDIF
#if 1 / 0
div_error_counts_false
#else
after_invalid
#endif
#error 0 "note with %d kept"
#error 1 "a warning"
#error 5 "out of range"
#error x "text"
#error 1 text
#error
#error "1"
after_errors
