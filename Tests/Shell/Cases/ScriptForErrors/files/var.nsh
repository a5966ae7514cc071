for %ab in x
probe never
endfor
