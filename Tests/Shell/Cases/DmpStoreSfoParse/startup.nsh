fs0:
setvar Alpha -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -bs -nv =414243
setvar Beta -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -bs -rt =L^"wide^"
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo | parse VariableInfo 2
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo | parse VariableInfo 4
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo | parse VariableInfo 6
dmpstore Beta -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo | parse VariableInfo 5
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo > before.sfo
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -s vars.bin
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -d
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo | parse VariableInfo 2
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -l vars.bin
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo > after.sfo
comp before.sfo after.sfo
setvar Alpha -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 =
setvar Beta -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 =
