# The nearly full volume of CopyFullFat: a new NEW.TXT does not fit beside
# the old one.
set -e
cd ../CopyFullFat && sh disk.sh "$1"
