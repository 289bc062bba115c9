/* Twin of kvtext.vorn: a 13 MB text from a million formatted pieces, cut at
   ";" and "=", the keys counted in code points, the values parsed back. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  const char *p;
  size_t n;
} Piece;

typedef struct {
  Piece *at;
  size_t len, cap;
} Pieces;

static void push(Pieces *ps, const char *p, size_t n) {
  if (ps->len == ps->cap) {
    ps->cap = ps->cap ? ps->cap * 2 : 8;
    ps->at = realloc(ps->at, ps->cap * sizeof *ps->at);
  }
  ps->at[ps->len++] = (Piece){p, n};
}

/* The pieces of s between the separator bytes, as views into s. */
static void split(Pieces *ps, const char *s, size_t n, char sep) {
  ps->len = 0;
  size_t from = 0;
  for (size_t i = 0; i < n; i++)
    if (s[i] == sep) {
      push(ps, s + from, i - from);
      from = i + 1;
    }
  push(ps, s + from, n - from);
}

static size_t code_points(const char *p, size_t n) {
  size_t c = 0;
  for (size_t i = 0; i < n; i++)
    if (((unsigned char)p[i] & 0xC0) != 0x80) c++;
  return c;
}

static long parse(const char *p, size_t n) {
  char buf[32];
  memcpy(buf, p, n);
  buf[n] = '\0';
  return strtol(buf, NULL, 10);
}

int main(void) {
  size_t len = 0, cap = 16;
  char *s = malloc(cap);
  for (long i = 0; i < 1000000; i++) {
    long v = i * 7919 % 1000;
    char piece[48];
    int add = snprintf(piece, sizeof piece, "k%ld=%ld;", i, v);
    if (len + add > cap) {
      while (len + add > cap) cap *= 2;
      s = realloc(s, cap);
    }
    memcpy(s + len, piece, add);
    len += add;
  }
  long total = 0, chars = 0;
  Pieces pairs = {0}, kv = {0};
  split(&pairs, s, len, ';');
  for (size_t i = 0; i < pairs.len; i++) {
    Piece pair = pairs.at[i];
    if (pair.n == 0) continue;
    split(&kv, pair.p, pair.n, '=');
    total += parse(kv.at[1].p, kv.at[1].n);
    chars += code_points(kv.at[0].p, kv.at[0].n);
  }
  printf("[%ld, %ld]\n", total, chars);
  free(pairs.at);
  free(kv.at);
  free(s);
  return 0;
}
