for %a over x
probe never
endfor
