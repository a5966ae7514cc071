for %i run (1 10 2 )
probe never
endfor
