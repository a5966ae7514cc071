fs0:
help
