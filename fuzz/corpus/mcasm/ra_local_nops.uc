; A local region around nops, for the -new pipeline.
.local tmp
    nop
.endlocal
    nop
