# A valid line, then one of 65,536 bytes before its line feed: one too many.
printf '1 +\n'
head -c 65536 /dev/zero | tr '\0' x
printf '\n:quit\n'
