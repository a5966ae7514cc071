fs0:
setvar Alpha -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -bs -nv =414243
setvar Beta -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -rt =L^"wide^"
setvar Alpha -guid 1D3E2A47-55AA-4B0C-9F10-223344556677
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -s vars.bin
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -d
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -l bad.bin
probe -env lasterror
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677
probe -env lasterror
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -l vars.bin
dmpstore Beta -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo
dmpstore Alpha -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo
dmpstore -d -guid
probe -env lasterror
setvar Gamma -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 =^"open
probe -env lasterror
help dmpstore -section SYNOPSIS
help setvar -section SYNOPSIS
