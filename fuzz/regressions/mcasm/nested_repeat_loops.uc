#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
#repeat 2
nop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
#endloop
