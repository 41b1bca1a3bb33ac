.if (r == 5)
.endif
.if (r == 0x100)
.endif
.if (r == -1)
.endif
.if (r == 0x7ff)
.endif
.if (r == 0x12345678)
.endif
.if (r == 0x120000)
.endif
.if (r == 0x1200)
.endif
.if (0x100 < r << 2)
.endif
.if (r << 2 > s)
.endif
.if (r >> t == s)
.endif
.if (-2 < r)
.endif
.if (r & 0x30)
.endif
.if (!(r & 0x30))
.endif
.if (r & 0xfffffffe)
.endif
.if (r | 0xfffffffe)
.endif
.if (r & s)
.endif
.if (r & 0x10000)
.endif
.if (bit(r, 3))
.endif
.if (!bit(r, 3))
.endif
.if (bit(r, 3) == 0)
.endif
.if (byte(r, 1) == 255)
.endif
.if (ctx() == 2)
.endif
.if (ctx() != 4)
.endif
.if (cout())
.endif
.if (inp_state(rdy))
.endif
.if (!inp_state(rdy))
.endif
.if (signal(s))
.endif
.if (!byte(r, 1))
.endif
.if (bit(r, 32))
.endif
.if (bit(5, 1))
.endif
.if (bit(r, s))
.endif
.if (bit(r))
.endif
.if (frob(r))
.endif
.if (r && !s)
.endif
.if ((a && b) || (c && d))
.endif
.while ((a && b) || (c && d))
.endw
.if (inp_state(x) && inp_state(y) || inp_state(z))
.endif
.if (1 / 0)
.endif
.if (r == 1 / 0)
.endif
.if (r < 0x80000000)
.endif
.if (r & 0x80000000)
.endif
