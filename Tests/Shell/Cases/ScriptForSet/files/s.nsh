for %a in one "two words" three
  for %b in x y
    probe %a-%b
  endfor
endfor
probe after %a
