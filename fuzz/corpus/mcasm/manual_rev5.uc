;!-REVISION=5 -f -g -i
; Registers placed by hand in both banks and both transfer spaces.
.areg one 1
.areg @far 17
.breg two 2
.$reg $x 3
.$$reg $$y 4
.operand_synonym first, one
nop
