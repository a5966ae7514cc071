fs0:
probe -?
probe "-?"
