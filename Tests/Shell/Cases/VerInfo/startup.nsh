fs0:
ver
ver -terse
ver -t
ver -s
ver -s -terse
ver -s -t -_pa
ver -_pa
ver extra
ver -5
