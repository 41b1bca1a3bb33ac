.areg a 0
alu[a, (1+2), +, c]
alu[&$x, b]
x::
nop
