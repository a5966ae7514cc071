fs0:
setvar Alpha -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -bs -nv =414243
setvar Beta -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -bs -rt =L^"wide^"
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo | parse VariableInfo 2
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo | parse VariableInfo 4
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo | parse VariableInfo 6
dmpstore Beta -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo | parse VariableInfo 5
dmpstore Alpha -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo > alpha1.sfo
dmpstore Beta -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo > beta1.sfo
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -s vars.bin
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -d
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo | parse VariableInfo 2
dmpstore -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -l vars.bin
dmpstore Alpha -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo > alpha2.sfo
dmpstore Beta -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 -sfo > beta2.sfo
comp alpha1.sfo alpha2.sfo
comp beta1.sfo beta2.sfo
setvar Alpha -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 =
setvar Beta -guid 1D3E2A47-55AA-4B0C-9F10-223344556677 =
