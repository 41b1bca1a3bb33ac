ok_line
bad "string
#define X "unterminated
#endif
never_here
