# The case's text before and after its edits, for disk.sh and check.sh.
case "$1" in
before) printf 'one cat\r\ncat and cat\r\nno match\r\nlast cat: cat\r\nfinal line\r\n' ;;
after) printf 'one dog\r\ncat and dog\r\nlast dog: dog\r\nno match\r\nfinal line!\r\n' ;;
esac
