fs0:
probe -set greeting hello
probe %greeting% ^%greeting^% x%nothere%y 100%
probe "%greeting% there"
