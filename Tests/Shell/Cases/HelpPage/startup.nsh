fs0:
help ver
help cat -usage
help cat
help getmtc -verbose
help pause -v
help touch -section NAME
help alias -usage -section OPTIONS
help echo -section SYNOPSIS,RETURNVALUES
help cls -section
help ver -usage -section NAME -v
help a b
help -x
help nosuchcmd
help Special
