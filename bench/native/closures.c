/* Hand-written twin of closures.vorn: closures as a function pointer and a
   heap environment, the environment of the loop's closure freed each pass. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct {
  int64_t (*fn)(void*, int64_t);
  void* env;
} fn_t;

static int64_t add(void* env, int64_t v) { return (v + *(int64_t*)env) % 1000003; }
static int64_t bump(void* env, int64_t v) { return v + *(int64_t*)env; }
static int64_t apply(fn_t f, int64_t x) { return f.fn(f.env, x); }

int main(void) {
  int64_t* k = malloc(sizeof *k);
  *k = 3;
  fn_t addf = {add, k};
  int64_t acc = 0;
  for (int64_t i = 0; i < 3000000; i++) {
    int64_t* step = malloc(sizeof *step);
    *step = i % 7;
    fn_t b = {bump, step};
    acc = apply(addf, acc) + b.fn(b.env, 0);
    free(step);
  }
  free(k);
  printf("%lld\n", (long long)acc);
  return 0;
}
