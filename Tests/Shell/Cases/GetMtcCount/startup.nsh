fs0:
getmtc
getmtc
getmtc 1
getmtc -x
