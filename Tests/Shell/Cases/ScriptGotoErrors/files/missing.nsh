probe before
goto nowhere
probe never
