;!-O -new
; threads.uc: four contexts on each microengine it is placed on, each with
; its own count n = 4 + context + 4 * microengine, compute
;   sum = 1 + 2 + ... + n           (A-bank register 0 of the context)
;   fib = F(n), F(0) = 0, F(1) = 1  (B-bank register 0 of the context)
; and give up the pipeline after every step so that the contexts take turns.
; Microengine 0: n = 4..7 for contexts 0..3, microengine 1: n = 8..11.

; The registers are placed by hand so that run.cmd knows where the results
; are (placing one GPR by hand means placing them all). Registers that one
; instruction reads together sit in opposite banks.
.areg sum 0
.breg fib 0
.areg n 1
.breg eng 1
.areg next 2
.breg k 2
.breg t 3

    immed[eng, __uengine_id]        ; filled in by the loader per microengine
    alu_shf[n, --, b, eng, <<2]     ; 4 * microengine
    br=ctx[0, ctx0#]
    br=ctx[1, ctx1#]
    br=ctx[2, ctx2#]
    alu[n, n, +, 7]                 ; context 3
    br[start#]
ctx0#:
    alu[n, n, +, 4]
    br[start#]
ctx1#:
    alu[n, n, +, 5]
    br[start#]
ctx2#:
    alu[n, n, +, 6]

start#:
    immed[sum, 0]
    immed[fib, 0]
    immed[next, 1]
    alu[k, --, b, n]                ; k runs from n down to 1
loop#:
    alu[sum, sum, +, k]
    alu[t, fib, +, next]            ; (fib, next) = (next, fib + next)
    alu[fib, --, b, next]
    alu[next, --, b, t]
    ctx_arb[voluntary]              ; let the other contexts run a step
    alu[k, k, -, 1]
    br!=0[loop#]

done#:
    ctx_arb[voluntary]
    br[done#]
