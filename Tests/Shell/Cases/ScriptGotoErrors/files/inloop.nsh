goto inside
for %a in x
:inside
probe %a
endfor
