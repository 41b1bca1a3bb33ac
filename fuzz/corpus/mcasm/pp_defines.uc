#define WIDTH 8
#define Wide WIDTH * 2
alu[a, b, +, WIDE]          ; upper and lower case name the same symbol
#define WIDTH 9
after_redefine WIDTH
#define_eval COUNT COUNT + 1
show_count COUNT
#define_eval COUNT COUNT * 10
show_count COUNT
#define_eval HEAD strleft(abcdef, 3)
show_head HEAD
#define_eval BAD 1 +
show_bad BAD
#undef COUNT
show_count_after_undef COUNT
#undef COUNT
#define
#define 5
#macro mac
#endm
#ifdef mac
mac_is_no_symbol
#else
mac_is_not_defined
#endif
#define mac 1
mac
#define_eval V -D_ARG
show_v V
# define not_a_directive
#nosuch directive
#DEFINE UPPER yes
UPPER
