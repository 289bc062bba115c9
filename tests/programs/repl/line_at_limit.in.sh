# Lines that just fit: 65,535 bytes and a line feed; 65,534 bytes and CR LF;
# a last line of 65,535 bytes without a line end.
printf '#'; head -c 65534 /dev/zero | tr '\0' x; printf '\n'
printf '#'; head -c 65533 /dev/zero | tr '\0' y; printf '\r\n'
head -c 65535 /dev/zero | tr '\0' z
