for %f in *.txt *.none
  probe %f
endfor
