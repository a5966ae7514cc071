for %i run 1 10
probe never
endfor
