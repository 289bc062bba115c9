/* Hand-written twin of maps.vorn: the same look-ups in parallel arrays. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Looks up eight keys in rotation by linear search, so the position in keys gives the index into
   vals. */
int main(void) {
  const char *keys[] = {"alpha", "beta", "gamma", "delta", "eps", "zeta", "eta", "theta"};
  int64_t vals[] = {1, 2, 3, 4, 5, 6, 7, 8};
  const char *order[] = {"theta", "alpha", "eta", "beta", "zeta", "gamma", "eps", "delta"};
  int64_t total = 0;
  for (int64_t i = 0; i < 1000000; i++) {
    const char *k = order[i % 8];
    for (int j = 0; j < 8; j++)
      if (strcmp(keys[j], k) == 0) {
        total += vals[j];
        break;
      }
    /* Every thousandth pass adds i + 1, such as 1001 at i = 1000. */
    if (i % 1000 == 0) total += i + 1;
  }
  printf("%lld\n", (long long)total);
  return 0;
}
