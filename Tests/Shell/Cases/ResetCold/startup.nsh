fs0:
reset
