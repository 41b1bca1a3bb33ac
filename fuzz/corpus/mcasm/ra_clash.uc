; Two A-bank registers at one address.
.areg one 1
.areg other 1
nop
