for %a in x
probe never
