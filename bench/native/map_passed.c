/* Hand-written twin of map_passed.vorn: the same look-ups in an
 * open-addressed table of the 20,000 keys. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Fills a linear-probing table with the keys k0 to k19999, each mapped to its own number, then
   sums three rounds of 80,000 look-ups whose keys are formatted afresh each time. The table must
   be filled before the first get, which aborts on a missing key. */
enum { N = 20000, SLOTS = 65536 };

/* k19999 needs seven bytes with its terminator. */
static char keys[N][8];
static int64_t vals[N];
static int32_t slot[SLOTS]; /* entry + 1; 0 is empty */

static uint32_t hash(const char *s) {
  uint32_t h = 2166136261u;
  for (; *s; s++) h = (h ^ (unsigned char)*s) * 16777619u;
  return h;
}

static int64_t get(const char *k) {
  uint32_t i = hash(k) & (SLOTS - 1);
  /* 20,000 entries in 65,536 slots leave empty ones, so the probe ends even for an absent key. */
  while (slot[i] != 0) {
    if (strcmp(keys[slot[i] - 1], k) == 0) return vals[slot[i] - 1];
    i = (i + 1) & (SLOTS - 1);
  }
  abort();
}

static int64_t total(int64_t n, int64_t reads) {
  char k[16];
  int64_t t = 0;
  for (int64_t i = 0; i < reads; i++) {
    snprintf(k, sizeof k, "k%lld", (long long)((i * 7919) % n));
    t += get(k);
  }
  return t;
}

int main(void) {
  char k[16];
  for (int i = 0; i < N; i++) {
    snprintf(keys[i], sizeof keys[i], "k%d", i);
    vals[i] = i;
    uint32_t s = hash(keys[i]) & (SLOTS - 1);
    while (slot[s] != 0) s = (s + 1) & (SLOTS - 1);
    slot[s] = i + 1;
  }
  int64_t t = 0;
  for (int64_t i = 0; i < 80000; i++) {
    snprintf(k, sizeof k, "k%lld", (long long)((i * 31) % N));
    t += get(k);
  }
  printf("%lld\n", (long long)t);
  printf("%lld\n", (long long)total(N, 80000));
  printf("%lld\n", (long long)(total(N, 80000) + get("k19999")));
  return 0;
}
