if a == a then
probe never
