fs0:
