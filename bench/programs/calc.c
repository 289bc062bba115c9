/* Twin of calc.vorn: many short arithmetic texts parsed by a hand-written
   recursive-descent parser into a tree of nodes, each tree walked to its
   value and freed. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Builds one arithmetic text per pass in a reused buffer, parses it into a heap tree, evaluates
   the tree and frees it. One parse function per precedence level makes * bind tighter than + and
   -. A syntax error sets the parser's failed flag, which stops the operator loops; parse then
   drops the partial tree and returns NULL, so eval sees complete trees only. */
typedef struct {
  char *p;
  size_t len, cap;
} Buf;

static void append(Buf *b, const char *p, size_t n) {
  /* The extra byte keeps room for the terminator, which len does not count. */
  if (b->len + n + 1 > b->cap) {
    if (!b->cap) b->cap = 64;
    while (b->len + n + 1 > b->cap) b->cap *= 2;
    b->p = realloc(b->p, b->cap);
  }
  memcpy(b->p + b->len, p, n);
  b->len += n;
  b->p[b->len] = '\0';
}

static void appends(Buf *b, const char *s) { append(b, s, strlen(s)); }

static void num(Buf *b, long k) {
  char t[24];
  /* k = 1 gives 7932 % 1000, so 932. */
  snprintf(t, sizeof t, "%ld", (k * 7919 + 13) % 1000);
  appends(b, t);
}

static void factor(Buf *b, long k) {
  if (k % 7 == 3) {
    appends(b, "(");
    num(b, k);
    appends(b, " - ");
    num(b, k + 1);
    appends(b, " + ");
    num(b, k + 2);
    appends(b, ")");
  } else {
    num(b, k);
  }
}

static void term(Buf *b, long k) {
  factor(b, k);
  /* For k = 0 the term reads 13 * 932, the second factor being built from 0 * 5 + 1 = 1. */
  if (k % 3 == 0) {
    appends(b, " * ");
    factor(b, k * 5 + 1);
  }
}

static void expr(Buf *b, long i) {
  /* Emptying by length keeps the allocation for the next text. */
  b->len = 0;
  term(b, i * 31);
  for (long j = 1; j < 1 + i % 6; j++) {
    appends(b, (i + j) % 2 == 0 ? " + " : "-");
    term(b, i * 31 + j * 17);
  }
}

/* A node: a number leaf, or an operator over two subtrees. */
typedef struct Node {
  char op; /* 'n' for a number, else '+', '-' or '*' */
  long value;
  struct Node *left, *right;
} Node;

static Node *node(char op, long value, Node *left, Node *right) {
  Node *n = malloc(sizeof *n);
  n->op = op;
  n->value = value;
  n->left = left;
  n->right = right;
  return n;
}

/* Frees children before their parent; NULL is accepted because leaves and failed parses leave
   empty subtrees. */
static void drop(Node *n) {
  if (!n) return;
  drop(n->left);
  drop(n->right);
  free(n);
}

typedef struct {
  const char *s;
  size_t pos;
  int failed;
} Parser;

/* Skips blanks and leaves pos on the character it returns, so callers advance past it themselves. */
static char peek(Parser *p) {
  while (p->s[p->pos] == ' ' || p->s[p->pos] == '\t' || p->s[p->pos] == '\n' || p->s[p->pos] == '\r')
    p->pos++;
  return p->s[p->pos];
}

static Node *parse_expr(Parser *p);

static Node *parse_factor(Parser *p) {
  if (peek(p) == '(') {
    p->pos++;
    Node *e = parse_expr(p);
    if (peek(p) != ')') {
      p->failed = 1;
      return e;
    }
    p->pos++;
    return e;
  }
  /* peek has already moved pos past blanks, so the number starts here. */
  size_t start = p->pos;
  while (isdigit((unsigned char)p->s[p->pos])) p->pos++;
  if (start == p->pos) {
    p->failed = 1;
    return NULL;
  }
  char digits[32];
  size_t n = p->pos - start < sizeof digits - 1 ? p->pos - start : sizeof digits - 1;
  memcpy(digits, p->s + start, n);
  digits[n] = '\0';
  return node('n', strtol(digits, NULL, 10), NULL, NULL);
}

static Node *parse_term(Parser *p) {
  Node *left = parse_factor(p);
  while (!p->failed && peek(p) == '*') {
    p->pos++;
    left = node('*', 0, left, parse_factor(p));
  }
  return left;
}

static Node *parse_expr(Parser *p) {
  Node *left = parse_term(p);
  while (!p->failed && (peek(p) == '+' || peek(p) == '-')) {
    char op = p->s[p->pos++];
    /* Wrapping the tree so far as the left child makes 8 - 3 - 2 group as (8 - 3) - 2. */
    left = node(op, 0, left, parse_term(p));
  }
  return left;
}

static Node *parse(const char *s) {
  Parser p = {s, 0, 0};
  Node *tree = parse_expr(&p);
  /* Text left after a full expression, such as the ) in 1), is an error too. */
  if (p.failed || peek(&p) != '\0') {
    drop(tree);
    return NULL;
  }
  return tree;
}

static long eval(const Node *n) {
  switch (n->op) {
  case 'n': return n->value;
  case '+': return eval(n->left) + eval(n->right);
  case '-': return eval(n->left) - eval(n->right);
  default: return eval(n->left) * eval(n->right);
  }
}

int main(void) {
  Buf text = {0};
  long total = 0, parsed = 0;
  for (long i = 0; i < 150000; i++) {
    expr(&text, i);
    Node *tree = parse(text.p);
    if (!tree) {
      printf("no parse: %s\n", text.p);
      continue;
    }
    long v = eval(tree);
    drop(tree);
    total += v;
    parsed++;
    if (i < 4) printf("%s = %ld\n", text.p, v);
  }
  printf("%ld parsed, total %ld\n", parsed, total);
  free(text.p);
  return 0;
}
