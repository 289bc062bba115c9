/* Twin of list.vorn: a map from the texts "1000000".."1999999" to their
   index, its values in key order as an array, summed. The keys arrive in
   order, so the map is a sorted array searched for the insertion point. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct entry {
  char *key;
  long value;
};

int main(void) {
  size_t n = 0, cap = 16;
  struct entry *m = malloc(cap * sizeof *m);
  for (long i = 0; i < 1000000; i++) {
    char buf[32];
    snprintf(buf, sizeof buf, "%ld", 1000000 + i);
    size_t lo = 0, hi = n;
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (strcmp(m[mid].key, buf) < 0) lo = mid + 1; else hi = mid;
    }
    if (lo < n && strcmp(m[lo].key, buf) == 0) {
      m[lo].value = i;
      continue;
    }
    if (n == cap) m = realloc(m, (cap *= 2) * sizeof *m);
    memmove(m + lo + 1, m + lo, (n - lo) * sizeof *m);
    m[lo].key = strdup(buf);
    m[lo].value = i;
    n++;
  }
  long *xs = malloc(n * sizeof *xs);
  for (size_t k = 0; k < n; k++) xs[k] = m[k].value;
  long total = 0;
  for (size_t k = 0; k < n; k++) total += xs[k];
  printf("%ld\n", total);
  for (size_t k = 0; k < n; k++) free(m[k].key);
  free(m);
  free(xs);
  return 0;
}
