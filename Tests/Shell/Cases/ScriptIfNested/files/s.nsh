if %1 == yes then
  if 1 == 2 then
    probe inner-true
  else
    probe inner-false
  endif
  probe outer-true
else
  if 1 == 1 then
    probe else-inner-true
  else
    probe never
  endif
  probe outer-false
endif
probe end
