echo first
pause
echo second
pause -q
echo third
pause extra
pause
echo not reached
