.if (r1 == 5)
    a
.elif (r2 > 0x100)
    b
.elif (r2 < -1)
    c
.else
    d
.endif
.IF (R3)
    no_else
.ENDIF
.while (r4 != 0)
    .if (!r5)
        .break
    .endif
    .continue
.endw
.repeat
    .if (r6 >= 8)
        .continue
    .endif
.until (r7 < r8 << 4)
.if 1
    always
.else
    never
.endif
.if 0
.endif
.if >= 0
    cc_test
.endif
#define LIMIT 0x7ff
.while (r9 <= LIMIT)
.endw
