# The disk of CpWriteFault: OLD.TXT to overwrite and NEW.TXT, the new contents.
exec sh ../CpWriteFault/disk.sh "$1"
