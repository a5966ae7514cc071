fs0:
then.nsh
noendif.nsh
nothen.nsh
badop.nsh
nothing.nsh
profiles.nsh
else.nsh
endif.nsh
or.nsh
probe after
