/* Twin of text.vorn: a 14 MB text built by appending in a loop. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
  size_t len = 0, cap = 16;
  char *s = malloc(cap);
  for (int i = 0; i < 1000000; i++) {
    const size_t add = 14;
    if (len + add > cap) {
      while (len + add > cap) cap *= 2;
      s = realloc(s, cap);
    }
    memcpy(s + len, "abcdefghijklmn", add);
    len += add;
  }
  puts(len == 0 ? "true" : "false");
  free(s);
  return 0;
}
