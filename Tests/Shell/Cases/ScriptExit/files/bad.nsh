exit /b zz
exit /q
probe still
