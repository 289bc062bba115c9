/* Twin of listmap.vorn: the text of 300k numbers built by appending, split
 * and parsed, sorted, summed, binary searches by index, and a count map keyed
 * by text (open addressing, as a C programmer writes one for this size). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { N = 300000, SLOTS = 4096 };

/* Compares rather than subtracts: a 64-bit difference could overflow or lose its sign when
   narrowed to the int qsort expects. */
static int cmp_int(const void *a, const void *b) {
  int64_t x = *(const int64_t *)a, y = *(const int64_t *)b;
  return (x > y) - (x < y);
}

/* Gives the first index whose value is at least x, or n if there is none; xs must be ascending.
   For {2, 5, 5, 9} and x = 5, hi drops to 2, then 1, lo rises to 1, and 1 is returned. */
static int64_t bsearch_at(const int64_t *xs, int64_t n, int64_t x) {
  int64_t lo = 0, hi = n;
  while (lo < hi) {
    int64_t mid = (lo + hi) / 2;
    if (xs[mid] < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

struct slot {
  char *key;
  int64_t count;
};

/* Linear probing from the hash, wrapping at the end. Gives the key's slot or the free one where it
   belongs, so the caller must fill it. A full table would loop forever on a new key; the 1000
   possible remainders leave most of the 4096 slots free. */
static struct slot *slot_of(struct slot *table, const char *key) {
  uint64_t h = 1469598103934665603ULL;
  for (const char *p = key; *p; p++) h = (h ^ (unsigned char)*p) * 1099511628211ULL;
  for (size_t i = h % SLOTS;; i = (i + 1) % SLOTS) {
    if (table[i].key == NULL || strcmp(table[i].key, key) == 0) return &table[i];
  }
}

int main(void) {
  size_t len = 0, cap = 16;
  char *s = malloc(cap);
  int64_t x = 12345;
  for (int i = 0; i < N; i++) {
    char piece[32];
    /* x stays below 2^31, so the product fits in 64 bits. */
    x = (x * 1103515245 + 12345) % 2147483648;
    int n = snprintf(piece, sizeof piece, "%lld ", (long long)(x % 1000000));
    /* The extra byte keeps room for the final NUL. */
    if (len + (size_t)n + 1 > cap) {
      while (len + (size_t)n + 1 > cap) cap *= 2;
      s = realloc(s, cap);
    }
    memcpy(s + len, piece, (size_t)n);
    len += (size_t)n;
  }
  while (len > 0 && s[len - 1] == ' ') len--;
  s[len] = '\0';

  int64_t *nums = malloc(N * sizeof *nums);
  int64_t count = 0;
  for (char *p = s, *end; *p; p = end) {
    nums[count++] = strtoll(p, &end, 10);
    while (*end == ' ') end++;
  }
  int64_t *sorted = malloc((size_t)count * sizeof *sorted);
  memcpy(sorted, nums, (size_t)count * sizeof *sorted);
  qsort(sorted, (size_t)count, sizeof *sorted, cmp_int);
  int64_t sum = 0, min = sorted[0], max = sorted[0];
  for (int64_t i = 0; i < count; i++) {
    sum += sorted[i];
    if (sorted[i] < min) min = sorted[i];
    if (sorted[i] > max) max = sorted[i];
  }
  printf("[%lld, %lld, %lld, %lld]\n", (long long)count, (long long)sum, (long long)min, (long long)max);

  int64_t pos = 0;
  for (int64_t i = 0; i < N; i++) pos = (pos + bsearch_at(sorted, count, nums[i])) % 1000003;
  printf("%lld\n", (long long)pos);

  struct slot *table = calloc(SLOTS, sizeof *table);
  int64_t keys = 0;
  for (int64_t i = 0; i < count; i++) {
    char key[24];
    snprintf(key, sizeof key, "%lld", (long long)(nums[i] % 1000));
    struct slot *at = slot_of(table, key);
    if (at->key == NULL) {
      /* The slot needs its own copy, since the buffer is rewritten on the next pass. */
      at->key = strdup(key);
      keys++;
    }
    at->count++;
  }
  printf("[%lld, %lld]\n", (long long)keys, (long long)slot_of(table, "7")->count);

  /* Unused slots hold NULL, which free ignores. */
  for (int i = 0; i < SLOTS; i++) free(table[i].key);
  free(table);
  free(sorted);
  free(nums);
  free(s);
  return 0;
}
