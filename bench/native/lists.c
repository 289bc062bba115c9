/* Hand-written twin of lists.vorn. */
#include <stdint.h>
#include <stdio.h>

/* Adds up a fresh ten-element array and one grid cell per pass; i % 2 leaves the third column
   unread. */
int main(void) {
  int64_t grid[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  int64_t total = 0;
  for (int64_t i = 0; i < 100000; i++) {
    int64_t xs[10] = {i, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int j = 0; j < 10; j++) total += xs[j];
    total += grid[i % 3][i % 2];
  }
  printf("%lld\n", (long long)total);
  return 0;
}
