if a == b or
probe next-line-runs
endif
else x
