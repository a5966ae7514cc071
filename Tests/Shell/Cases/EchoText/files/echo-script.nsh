echo shown line
echo -off
echo hidden line
@echo still hidden
echo
echo -on -off
echo
@echo -on
echo
echo visible again
