fs0:
probe -alias pr probe
pr via-alias
pr -? 
