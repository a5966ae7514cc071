for %i run (1 1000000)
probe never
endfor
