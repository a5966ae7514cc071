# As for CpWriteFault: OLD.TXT ends up as NEW.TXT, nothing left behind, fsck.fat clean.
exec sh ../CpWriteFault/check.sh "$1"
