; Directives and nops: manual registers in every table, synonyms, imports,
; exports, scopes and a few instructions the front end only counts.
.areg a0 1
.breg b0 2
.breg r1 5
.areg @ga 17
.$reg $x 3
.$$reg $$y 4
.$reg @$ax 9
.operand_synonym first, a0
.alias second first
.import_var ext_value
.export_func twoway 0123 entry# 2 1
.func_table table#
.subroutine
entry#: nop
.endsub
table#:
.local tmp, $t
    nop             ; labelled through the directive line
.endlocal
.thread_type 4
immed[r1, (3+4)]
br!=byte[a0, 1, 0x12, entry#]
br_bclr[a0, 1, entry#], defer[1]
nop             ; the deferred slot
br>=0[entry#]
.xfer_order $x
nop
; the end
