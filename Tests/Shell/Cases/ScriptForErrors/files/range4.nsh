for %i run (1 5 0)
probe never
endfor
