goto Second
:first
probe first
goto end
:SECOND extra words
probe second
goto FIRST
probe never
:end
exit /b 5
probe never
