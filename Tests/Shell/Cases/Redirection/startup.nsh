fs0:
probe u > u.txt
probe -in < u.txt
probe a >a a.txt
probe -in < a.txt
probe more >> u.txt
probe -in < u.txt
probe -in <a a.txt
probe v >v captured
probe -env captured
probe -err oops 2> e.txt
probe -in < e.txt
probe x > NUL
probe -in < nothere.txt
