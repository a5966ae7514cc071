help connect
drvcfg -?
help dh -section SYNOPSIS
help devtree -usage
