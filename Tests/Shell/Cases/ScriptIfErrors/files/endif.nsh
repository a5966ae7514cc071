endif
probe never
