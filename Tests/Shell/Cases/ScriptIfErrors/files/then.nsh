if a == a then probe x
probe never
endif
