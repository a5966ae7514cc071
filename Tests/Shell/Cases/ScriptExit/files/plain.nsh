exit /b
