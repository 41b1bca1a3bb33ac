#define_eval N 1
#while (N)
#while (N)
nop
#endloop
#endloop
