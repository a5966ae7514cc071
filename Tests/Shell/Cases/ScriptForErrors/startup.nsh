fs0:
range1.nsh
range2.nsh
range3.nsh
range4.nsh
var.nsh
word.nsh
noend.nsh
endfor.nsh
probe after
