#repeat 1 + 1
rep_body
#endloop
#repeat 0
never
#include "not_opened_in_loop_body.uc"
#endloop
#define_eval I 0
#while I < 3
while_body I
#define_eval I I + 1
#endloop
#for v [a, (b, c), , d e]
for_item v
#endloop
for_after v
#define_eval N 2
#for x [N, N]
#define_eval N N + 1
item x
#endloop
#repeat 2
#for k [1, 2]
nested k
#endloop
#endloop
#macro body_loop(n)
#repeat n
in_macro
#endloop
#endm
body_loop(2)
#for y [p, q] junk
y
#endloop
#repeat -1
#endloop
#repeat zz
#endloop
