if nothing == x then
endif
