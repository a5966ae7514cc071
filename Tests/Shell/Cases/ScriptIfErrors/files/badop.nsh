if a is a then
endif
