#if 1
open_group
