date
date -sfo
time
time -d
timezone
timezone -f
timezone -l
date -sfo | parse Date 4
