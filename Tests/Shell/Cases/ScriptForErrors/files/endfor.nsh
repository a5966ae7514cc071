probe start
endfor
probe never
