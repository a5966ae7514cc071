fs0:
help -usage ?ype
help -usage *OUCH
help -usage [ce]*[so]
help nosuch*
