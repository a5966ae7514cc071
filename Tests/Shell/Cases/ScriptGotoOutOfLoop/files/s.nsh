for %a in x y z
probe %a
goto done
endfor
:done
probe done %a
