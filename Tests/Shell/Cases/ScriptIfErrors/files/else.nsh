probe start
else
probe never
