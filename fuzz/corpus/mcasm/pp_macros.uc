#macro add3[dst, a, b]
    alu[dst, a, +, b]     ; parameters replaced
#endm
#macro spin()
top#:
    br[bottom#]           ; used before its definition
bottom#:
    br[top#], defer[1]
    br[outside#]          ; not defined in the body: stays plain
#endm
#macro unused
#include "not_opened_in_macro_body.uc"
#endm
#macro nested(x)
    spin
    add3[x, x, 1]
#endm
add3[r1, r2, (r3 + 1)]
add3[r1,
     r2,  ; comment dropped
     r3]
spin
here#: spin
label_first#:
nested[r9]
#define REG r7
add3[REG, [a, b], c]
add3[r1, r2]
add3[r1, r2, r3, ]
add3[r1, , r3]
spin junk
#macro spin
redefined
#endm
spin
