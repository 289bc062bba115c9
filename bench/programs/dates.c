/* Twin of dates.vorn: every yyyy-mm-dd of a 54 MB text rewritten as
   d/m/(y+1), found by a hand-written scan. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Doubles a chunk of 1,000 lines eleven times, copies the result into a second buffer with each
   date rewritten, then counts the pieces that two separators cut it into. Text is handled by
   pointer and length, as the buffers carry no terminator. A short second call shows the bracket
   form. */
typedef struct {
  char *p;
  size_t len, cap;
} Buf;

static void append(Buf *b, const char *p, size_t n) {
  if (b->len + n > b->cap) {
    if (!b->cap) b->cap = 16;
    while (b->len + n > b->cap) b->cap *= 2;
    b->p = realloc(b->p, b->cap);
  }
  memcpy(b->p + b->len, p, n);
  b->len += n;
}

static int digits(const char *p, int n) {
  for (int i = 0; i < n; i++)
    if (p[i] < '0' || p[i] > '9') return 0;
  return 1;
}

static int is_date(const char *p, size_t left) {
  /* The length test comes first, so the digit tests never read past the end. */
  return left >= 10 && digits(p, 4) && p[4] == '-' && digits(p + 5, 2) && p[7] == '-' &&
         digits(p + 8, 2);
}

static long parse(const char *p, int n) {
  char buf[8];
  memcpy(buf, p, n);
  buf[n] = '\0';
  return strtol(buf, NULL, 10);
}

static void swap_dates(Buf *out, const char *s, size_t n, int brackets) {
  /* Start of the text not yet copied; everything from there to i is copied in one go before a
     date. */
  size_t from = 0;
  for (size_t i = 0; i < n;) {
    if (!is_date(s + i, n - i)) {
      i++;
      continue;
    }
    append(out, s + from, i - from);
    char piece[48];
    int k;
    if (brackets) {
      /* 2024-02-29 becomes <29>: the precision stops the copy after the two day digits. */
      k = snprintf(piece, sizeof piece, "<%.2s>", s + i + 8);
    } else {
      long y = parse(s + i, 4), m = parse(s + i + 5, 2), d = parse(s + i + 8, 2);
      k = snprintf(piece, sizeof piece, "%ld/%ld/%ld", d, m, y + 1);
    }
    append(out, piece, k);
    i += 10;
    from = i;
  }
  /* Copies the tail after the last date, or the whole text if there was none. */
  append(out, s + from, n - from);
}

/* How many pieces splitting at sep gives. */
static size_t pieces(const char *s, size_t n, const char *sep) {
  /* The count starts at 1 because text without a separator is one piece. */
  size_t k = strlen(sep), c = 1;
  for (size_t i = 0; i + k <= n;)
    if (memcmp(s + i, sep, k) == 0) {
      c++;
      i += k;
    } else {
      i++;
    }
  return c;
}

int main(void) {
  Buf chunk = {0};
  for (int i = 0; i < 1000; i++) {
    int y = 1990 + i % 35, m = 1 + i % 12, d = 1 + i % 28;
    char line[64];
    int k = snprintf(line, sizeof line, "entry %d on %d-%02d-%02d ok;\n", i, y, m, d);
    append(&chunk, line, k);
  }
  Buf text = {0};
  append(&text, chunk.p, chunk.len);
  /* Eleven doublings give 2,048 copies of the chunk. */
  for (int i = 0; i < 11; i++) {
    /* The text is its own source: grow first so the copy reads live memory. */
    text.cap = text.len * 2;
    text.p = realloc(text.p, text.cap);
    memcpy(text.p + text.len, text.p, text.len);
    text.len *= 2;
  }
  Buf out = {0};
  swap_dates(&out, text.p, text.len, 0);
  printf("%zu\n", pieces(out.p, out.len, "/2000 "));
  printf("%zu\n", pieces(out.p, out.len, "/1/"));
  const char *small = "on 2024-02-29 and 1999-12-31";
  Buf tail = {0};
  swap_dates(&tail, small, strlen(small), 1);
  printf("%.*s\n", (int)tail.len, tail.p);
  free(chunk.p);
  free(text.p);
  free(out.p);
  free(tail.p);
  return 0;
}
