fs0:
parse records.txt Rec 2
parse records16.txt Rec 2
parse records.txt Rec 1
parse records.txt Rec 4
parse records.txt Rec 5
echo %lasterror%
parse records.txt Rec 6
echo %lasterror%
parse records.txt Rec 0
parse records.txt Rec 3 -i 2
parse records.txt Rec 3 -i 9
parse records.txt Rec 2 -s 2
parse records16.txt Rec 4 -s 2
parse records.txt Rec 2 -s 3
echo %lasterror%
parse records.txt Quote 2
parse records.txt Quote 3
parse records.txt Quote 4
parse records.txt Other 2 extra
parse records.txt Other
parse missing.txt Rec 2
echo %lasterror%
parse dir Rec 2
parse -z records.txt Rec 2
date -sfo | parse records.txt Rec 2
