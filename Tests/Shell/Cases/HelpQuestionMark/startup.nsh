fs0:
ver -?
type -? -usage
help -?
