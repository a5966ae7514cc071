fs0:
lab.nsh
