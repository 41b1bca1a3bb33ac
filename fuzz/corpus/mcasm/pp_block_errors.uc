.elif (r1)
.else
.endif
.endw
.until (r1)
.break
.continue
.if (r1)
.else
.elif (r2)
.else
.endif
.if (r1 +)
.endif
.while (1 2)
.endw
.if ("x")
.endif
.if (r1 * 2)
.endif
.repeat
.if (r2)
