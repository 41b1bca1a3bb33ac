; Lines that substitution and the reference pass leave alone come out
; whole; each line here sits on an edge of that.
#define b 7
#define STEP 4
#define _u 5
#macro m
in#:
    br[in#]
#endm
 x 12ab b1 ab 12a_b
 y 3$b 3@b 3b 3xb
 x _u(1) $_u @_u
; STEP in a comment
 alu[STEP, STEP, /, 2] ; STEP
 alu[c, d, /, 2]   ; plain
 x   
 y	
 z b  
 lab0#:  
 x ;  
 q "STEP" STEP
 r /* STEP */ STEP
 s // STEP
lab#:
   ; between
m
lab2#: x
m
lab3#: ; after
m
 12m
 1am
 br[lab#], lab2#:
m
#define MAC m
#define TWO b
#define L top
 x TWO
lab4#:
 MAC
 br[L#], L#:
 y TWO ; STEP
 z TWO "STEP"
#macro w3[p]
 br[L#]
 alu[p, L, TWO]
 x STEP2
#endm
#define STEP2 8
w3[r1]
 x TWO m
#define EMPTY
 x EMPTY y
 x TWO   
.areg TWO 0
.areg count 0   
#foo TWO
#foo bar   
#define late 9
 x late LATE
#undef STEP
 alu[STEP, 1]
#macro w[p]
    alu[p, q, +, 1]   ; p is a parameter
    alu[r, q, +, 1]   ; plain inside the body
loc#:  alu[r, q, +, 1]
    br[loc#]
#endm
w[r5]
top#: w[r6]
#for i [1, 2]
    alu[r, i, +, 1]
    alu[r, q, +, 1]
#endloop
   

tail#: