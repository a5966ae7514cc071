fs0:
stall 0
stall 5000000
probe waited
stall 10 20
stall ten
stall -q 1
stall
probe end
