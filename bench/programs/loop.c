/* Twin of loop.vorn: 10^7 passes of overflow-checked Int arithmetic. */
#include <stdio.h>
#include <stdlib.h>

static void overflow(void) {
  fputs("integer overflow\n", stderr);
  exit(1);
}

int main(void) {
  long i = 0, acc = 0, m, s;
  while (i < 10000000) {
    if (__builtin_mul_overflow(i, 3L, &m)) overflow();
    if (__builtin_add_overflow(acc, m, &s)) overflow();
    /* The remainder keeps acc under 1000003, so with 3 * i below 30000000 the sum stays small and
       no check fires. */
    acc = s % 1000003;
    if (__builtin_add_overflow(i, 1L, &i)) overflow();
  }
  printf("%ld\n", acc);
  return 0;
}
