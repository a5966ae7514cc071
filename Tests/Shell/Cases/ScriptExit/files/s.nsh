probe in
exit /b 0x10
probe never
