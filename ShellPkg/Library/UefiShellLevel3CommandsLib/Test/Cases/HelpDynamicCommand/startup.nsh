fs0:
load provider.efi > nul
help *board
help -usage SetBoard
help
