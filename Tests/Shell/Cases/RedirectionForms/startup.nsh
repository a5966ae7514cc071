fs0:
probe one 1> o.txt
probe two 1>> o.txt
probe -in < o.txt
probe three >>a a.txt
probe four 1>a a.txt
probe five 1>>a a.txt
probe -in <a a.txt
probe -err first 2> e.txt
probe -err second 2>> e.txt
probe -in < e.txt
probe -err narrow 2>a ea.txt
probe -in <a ea.txt
probe v1 >v cap
probe v2 >>v cap
probe -env cap
probe -in <v cap
probe -err ev 2>v errs
probe -env errs
probe x > d.txt > d2.txt
