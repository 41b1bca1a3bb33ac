alu[a,
  b, ; second
  +, c]
alu[r[1], b, +, c]
nop ; end