if a == a
probe never
endif
