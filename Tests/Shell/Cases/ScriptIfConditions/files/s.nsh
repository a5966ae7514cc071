# %lasterror% == efierror(8)
if %lasterror% == efierror(8) then
  probe 1-T
else
  probe 1-F
endif
# a == a
if a == a then
  probe 2-T
else
  probe 2-F
endif
# a == A
if a == A then
  probe 3-T
else
  probe 3-F
endif
# /i a == A
if /i a == A then
  probe 4-T
else
  probe 4-F
endif
# 10 gt 9
if 10 gt 9 then
  probe 5-T
else
  probe 5-F
endif
# /s 10 gt 9
if /s 10 gt 9 then
  probe 6-T
else
  probe 6-F
endif
# -1 lt 2
if -1 lt 2 then
  probe 7-T
else
  probe 7-F
endif
# -1 ult 2
if -1 ult 2 then
  probe 8-T
else
  probe 8-F
endif
# ab gt 9
if ab gt 9 then
  probe 9-T
else
  probe 9-F
endif
# /i abc ne ABC
if /i abc ne ABC then
  probe 10-T
else
  probe 10-F
endif
# 0x10 eq 16
if 0x10 eq 16 then
  probe 11-T
else
  probe 11-F
endif
# exist f.txt
if exist f.txt then
  probe 12-T
else
  probe 12-F
endif
# not exist f.txt
if not exist f.txt then
  probe 13-T
else
  probe 13-F
endif
# not exist(none.txt)
if not exist(none.txt) then
  probe 14-T
else
  probe 14-F
endif
# exists(f.txt)
if exists(f.txt) then
  probe 15-T
else
  probe 15-F
endif
# isint(12)
if isint(12) then
  probe 16-T
else
  probe 16-F
endif
# isint(x1)
if isint(x1) then
  probe 17-T
else
  probe 17-F
endif
# 1 == 2 and 1 == 1 or 1 == 1
if 1 == 2 and 1 == 1 or 1 == 1 then
  probe 18-T
else
  probe 18-F
endif
# 1 == 1 or x
if 1 == 1 or x then
  probe 19-T
else
  probe 19-F
endif
# 1 == 1 and 2 == 2
if 1 == 1 and 2 == 2 then
  probe 20-T
else
  probe 20-F
endif
# oemerror(1) == pierror(1)
if oemerror(1) == pierror(1) then
  probe 21-T
else
  probe 21-F
endif
# profile(nosuch)
if profile(nosuch) then
  probe 22-T
else
  probe 22-F
endif
# available(probe.efi)
if available(probe.efi) then
  probe 23-T
else
  probe 23-F
endif
# available(none.efi)
if available(none.efi) then
  probe 24-T
else
  probe 24-F
endif
# b lt a or a le b
if b lt a or a le b then
  probe 25-T
else
  probe 25-F
endif
# isint(-5)
if isint(-5) then
  probe 26-T
else
  probe 26-F
endif
