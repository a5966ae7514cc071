fs0:
probe one | probe -in
probe two |a probe -in
probe three | probe -in | probe -in
probe "a|b" c^|d | probe -in
bad-word.nsh
bad-end.nsh
bad-start.nsh
bad-ascii.nsh
