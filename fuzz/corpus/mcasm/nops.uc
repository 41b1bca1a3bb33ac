; Only nops, assembled with line records.

start#:
    nop
    nop     ; second

loop#: nop
    nop ; last
