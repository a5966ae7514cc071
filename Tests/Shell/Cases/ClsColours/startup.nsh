fs0:
cls -sfo
cls 1 15
cls -sfo
cls 2
cls -sfo
cls 0 0A
cls -sfo
cls 8
cls 10
cls 1 16
cls 1 123
cls 1 2 3
cls -sfo x
cls x
cls 0 7
cls
echo after clear
