fs0:
reset -w restarting
