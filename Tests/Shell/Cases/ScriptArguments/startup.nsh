fs0:
sub.nsh first "second one" third
