if profiles == x then
endif
