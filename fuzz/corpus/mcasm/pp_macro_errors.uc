#macro inner[v]
    #error 1 "warned inside v"
#endm
#macro outer[w]
    inner[w]
#endm
outer[deep]
#include "open_ref.uc"
#define sym 1
#macro sym
#endm
#macro m[]
#endm
