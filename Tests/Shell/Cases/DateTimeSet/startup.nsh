date 8/4/97
date
date 8/4/98
date
date 0000008/000004/000097
date
date 8/4
echo %lasterror%
date 8-4-2024
date 13/1/2024
date 1/31/2024 extra
date -x
date 1/31/2024
date
time 9:30
time
time 9:30:15 -tz 60 -d 1
time
time -d
timezone
timezone -f
time -tz -300
timezone -f
time -tz 1500
echo %lasterror%
time -d 2
time 9
time 25:00
time -tz _l
time
timezone -f
timezone -s 5:30
timezone
timezone -s -7:00
timezone -f
timezone -s 5:31
timezone -s 5
timezone -s 1:00 -l
timezone -s
timezone extra
timezone -s _local
timezone
time
time -tz -100
timezone
timezone -f
