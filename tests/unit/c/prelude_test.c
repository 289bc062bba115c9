/* The C prelude compiled on its own as C99: checked arithmetic and its
 * panics (each run in a child process), the text of Int, Bool and Float
 * values, concat, interpolation, split and lines, trim and case mapping under two locales,
 * parse_int, map order, stable list order, reference counting and the
 * drops, appending in place, the call-depth limit and the main thread, the
 * Match and parse-tree helpers. Every result is released, so the sanitized build also
 * checks that the drops free everything. Built plain and sanitized. */
#define _POSIX_C_SOURCE 200809L
#include "codegen/c/vorn_prelude.c"

#include "runtime_check.h"

/* ---- Checked arithmetic --------------------------------------------------- */

typedef struct {
    char op; /* + - * / % ^ n (negation of a) */
    int64_t a;
    int64_t b;
    int64_t want;
    const char *panic; /* NULL when the operation succeeds */
} arith_case_t;

static int64_t arith(const arith_case_t *c) {
    switch (c->op) {
    case '+': return vorn_add(c->a, c->b);
    case '-': return vorn_sub(c->a, c->b);
    case '*': return vorn_mul(c->a, c->b);
    case '/': return vorn_div(c->a, c->b);
    case '%': return vorn_mod(c->a, c->b);
    case '^': return vorn_pow(c->a, c->b);
    default: return vorn_neg(c->a);
    }
}

static void arith_child(const void *arg) {
    printf("%lld", (long long)arith((const arith_case_t *)arg));
}

#define MIN INT64_MIN
#define MAX INT64_MAX
static const arith_case_t arith_cases[] = {
    {'+', 2, 3, 5, NULL},
    {'+', MAX, 1, 0, "integer overflow"},
    {'+', MIN, -1, 0, "integer overflow"},
    {'+', MIN, MIN, 0, "integer overflow"},
    {'+', MAX, MIN, -1, NULL},
    {'-', 0, MIN, 0, "integer overflow"},
    {'-', -1, MIN, MAX, NULL},
    {'-', MIN, 1, 0, "integer overflow"},
    {'-', MAX, -1, 0, "integer overflow"},
    {'*', 0, MIN, 0, NULL},
    {'*', MIN, 0, 0, NULL},
    {'*', MIN, -1, 0, "integer overflow"},
    {'*', -1, MIN, 0, "integer overflow"},
    {'*', MIN, 1, MIN, NULL},
    {'*', 3037000499LL, 3037000499LL, 9223372030926249001LL, NULL},
    {'*', 3037000500LL, 3037000500LL, 0, "integer overflow"},
    {'*', -3037000500LL, 3037000500LL, 0, "integer overflow"},
    {'*', 4611686018427387904LL, -2, MIN, NULL},
    {'*', -4611686018427387904LL, 2, MIN, NULL},
    {'*', 4611686018427387904LL, 2, 0, "integer overflow"},
    {'*', -4611686018427387905LL, 2, 0, "integer overflow"},
    {'/', -7, 2, -3, NULL},
    {'/', 7, 0, 0, "integer division by zero"},
    {'/', MIN, 0, 0, "integer division by zero"},
    {'/', MIN, -1, 0, "integer overflow"},
    {'/', MIN, 1, MIN, NULL},
    {'%', -7, 2, -1, NULL},
    {'%', 7, -2, 1, NULL},
    {'%', MIN, -1, 0, NULL},
    {'%', 0, 0, 0, "integer modulo by zero"},
    {'^', 0, 0, 1, NULL},
    {'^', 2, 62, 4611686018427387904LL, NULL},
    {'^', 2, 63, 0, "integer overflow"},
    {'^', -2, 63, MIN, NULL},
    {'^', -2, 64, 0, "integer overflow"},
    {'^', 3, 39, 4052555153018976267LL, NULL},
    {'^', 3, 40, 0, "integer overflow"},
    {'^', -1, MAX, -1, NULL},
    {'^', 1, -1, 0, "negative exponent for integer power"},
    {'^', 0, -1, 0, "negative exponent for integer power"},
    {'n', MIN, 0, 0, "integer overflow"},
    {'n', MAX, 0, -MAX, NULL},
    {'n', 0, 0, 0, NULL},
};

static void test_arithmetic(void) {
    size_t i;
    for (i = 0; i < sizeof arith_cases / sizeof arith_cases[0]; i++) {
        const arith_case_t *c = &arith_cases[i];
        if (c->panic == NULL) {
            int64_t got = arith(c);
            if (got != c->want) {
                fprintf(stderr, "arith case %d (%c): got %lld, want %lld\n", (int)i, c->op, (long long)got,
                        (long long)c->want);
            }
            CHECK(got == c->want);
        } else {
            CHECK_PANICS(arith_child, c, c->panic);
        }
    }
}

/* Output written before a panic reaches a pipe although stdout is fully
 * buffered there. */
static void print_then_panic(const void *arg) {
    (void)arg;
    vorn_print("before");
    vorn_panic("boom");
}

static void test_panic_flushes(void) {
    child_result_t r = run_child(print_then_panic, NULL);
    CHECK(r.status == 1);
    CHECK(strcmp(r.out, "before\n") == 0);
    CHECK(strcmp(r.err, "panic: boom\n") == 0);
}

/* A run-time error is written as the interpreter writes it, without a
 * position, after the output before it. */
static void print_then_fail(const void *arg) {
    (void)arg;
    vorn_print("before");
    vorn_runtime_error("invalid regex: invalid escape sequence \\Q");
}

static void test_runtime_error(void) {
    child_result_t r = run_child(print_then_fail, NULL);
    CHECK(r.status == 1);
    CHECK(strcmp(r.out, "before\n") == 0);
    CHECK(strcmp(r.err, "runtime error: invalid regex: invalid escape sequence \\Q\n") == 0);
}

/* ---- Text of values ------------------------------------------------------- */

static void test_int_bool_text(void) {
    CHECK_STR(vorn_int_str(0), "0");
    CHECK_STR(vorn_int_str(-42), "-42");
    CHECK_STR(vorn_int_str(INT64_MIN), "-9223372036854775808");
    CHECK_STR(vorn_int_str(INT64_MAX), "9223372036854775807");
    CHECK(strcmp(vorn_bool_str(0), "false") == 0);
    CHECK(strcmp(vorn_bool_str(-5), "true") == 0);
    CHECK(VORN_HDR(vorn_bool_str(1))->flags & VORN_IMMORTAL);
}

static void test_float_text(void) {
    static const struct {
        double v;
        const char *want;
    } cases[] = {
        {3.0, "3"},
        {1e6, "1e+06"},
        {123456.0, "123456"},
        {999999.0, "999999"},
        {1234567.0, "1.234567e+06"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {0.000123, "0.000123"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.1, "0.1"},
        {-0.0, "-0"},
        {0.0, "0"},
        {-1.5e-7, "-1.5e-07"},
        {1e100, "1e+100"},
        {1e21, "1e+21"},
        {2.5e-300, "2.5e-300"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {100.0, "100"},
        {-2.5, "-2.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456.789, "123456.789"},
        {9007199254740993.0, "9.007199254740992e+15"},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        CHECK_STR(vorn_float_str(cases[i].v), cases[i].want);
    }
    CHECK(vorn_float_str(NAN) == vorn_nan_str_s.b);
    CHECK(vorn_float_str(INFINITY) == vorn_pinf_str_s.b);
    CHECK(vorn_float_str(-INFINITY) == vorn_ninf_str_s.b);
    CHECK(VORN_HDR(vorn_float_str(NAN))->flags & VORN_IMMORTAL);
}

/* A square whose exact value lies halfway between two doubles: the
 * library's pow and x * x round it apart, and ** must be the library's. */
/* A list bound again keeps its storage only while it alone holds it, of
 * the same kind and with room for the new length. */
static void test_arr_renew(void) {
    int64_t *a = (int64_t *)vorn_arr_alloc(VORN_KIND_ARR_SCALAR, sizeof(int64_t), 4);
    void *b;
    CHECK(vorn_arr_renew(a, VORN_KIND_ARR_SCALAR, sizeof(int64_t), 4) == a);
    CHECK(vorn_arr_renew(a, VORN_KIND_ARR_SCALAR, sizeof(int64_t), 0) == a);
    b = vorn_arr_renew(a, VORN_KIND_ARR_SCALAR, sizeof(int64_t), 5);
    CHECK(b != a && VORN_HDR(b)->count == 5);
    vorn_release(b);
    b = vorn_arr_renew(a, VORN_KIND_ARR_STR, sizeof(const char *), 2);
    CHECK(b != a);
    vorn_release(b);
    vorn_retain(a);
    b = vorn_arr_renew(a, VORN_KIND_ARR_SCALAR, sizeof(int64_t), 2);
    CHECK(b != a && VORN_HDR(a)->rc == 2);
    vorn_release(b);
    vorn_release(a);
    b = vorn_arr_renew(NULL, VORN_KIND_ARR_SCALAR, sizeof(int64_t), 2);
    CHECK(b != NULL && VORN_HDR(b)->count == 2);
    vorn_release(b);
    vorn_release(a);
}

static void test_float_pow(void) {
    volatile double x = 250000010.0, two = 2.0;
    CHECK(vorn_fpow(x, 2.0) == pow(x, two));
}

/* ---- Strings, split, lines ------------------------------------------------ */

/* The pieces joined by "|", then the array released. */
static void check_pieces(const char **pieces, int64_t n, const char *want, int line) {
    char buf[256] = "";
    int64_t i;
    for (i = 0; i < n; i++) {
        if (i > 0) {
            strcat(buf, "|");
        }
        strcat(buf, pieces[i]);
        check(VORN_HDR(pieces[i])->count == (int64_t)strlen(pieces[i]), "piece count", __FILE__, line);
    }
    check(strcmp(buf, want) == 0, want, __FILE__, line);
    if (strcmp(buf, want) != 0) {
        fprintf(stderr, "  got \"%s\" (%lld pieces)\n", buf, (long long)n);
    }
    vorn_release(pieces);
}

/* Also walks the split one piece at a time and counts it without pieces:
 * both must agree with the list. */
static int64_t check_split(const char *s, const char *sep, const char *want, int line) {
    int64_t n = -1, i = 0;
    const char **pieces = vorn_split(s, sep, &n);
    const char *at = s;
    const char *piece;
    CHECK(vorn_split_count(s, sep) == n);
    while ((piece = vorn_split_next(&at, sep)) != NULL) {
        CHECK(i < n && strcmp(piece, pieces[i]) == 0);
        vorn_release(piece);
        i++;
    }
    CHECK(i == n && at == NULL);
    check_pieces(pieces, n, want, line);
    return n;
}

static int64_t check_lines(const char *s, const char *want, int line) {
    int64_t n = -1;
    const char **pieces = vorn_lines(s, &n);
    check_pieces(pieces, n, want, line);
    return n;
}

static void test_concat_split_lines(void) {
    int64_t n = -1;
    const char **p;
    CHECK_STR(vorn_concat("ab", "cd"), "abcd");
    CHECK_STR(vorn_concat("", ""), "");
    CHECK_STR(vorn_concat(VORN_EMPTY_STR, "x"), "x");
    CHECK_STR(vorn_substr_n("hello", 3), "hel");
    CHECK_STR(vorn_substr("hello", 1, 4), "ell");
    {
        static const char *const words[] = {"ab", "", "cde"};
        CHECK_STR(vorn_join(words, 3, ", "), "ab, , cde");
        CHECK_STR(vorn_join(words, 1, "--"), "ab");
        CHECK(vorn_join(words, 0, ",") == VORN_EMPTY_STR);
        CHECK_STR(vorn_join(words, 3, ""), "abcde");
    }
    /* Int pieces at every width and sign next to empty and long Str ones:
     * the size is taken before the text is written, so any miscount shows
     * as a wrong or overrun text (the sanitized build sees the overrun). */
    CHECK_STR(vorn_interp((vorn_piece_t[]){{"k", 0}, {NULL, 0}, {"=", 0}, {NULL, -7}, {"", 0}}, 5), "k0=-7");
    CHECK_STR(vorn_interp((vorn_piece_t[]){{NULL, INT64_MIN}, {NULL, INT64_MAX}}, 2),
              "-92233720368547758089223372036854775807");
    CHECK_STR(vorn_interp((vorn_piece_t[]){{NULL, 9}, {NULL, 10}, {NULL, -99}, {NULL, 100}}, 4), "910-99100");
    CHECK_STR(vorn_interp((vorn_piece_t[]){{"", 0}, {"", 0}}, 2), "");
    CHECK_STR(vorn_interp((vorn_piece_t[]){{"h\303\251", 0}, {" and more text", 0}}, 2), "h\303\251 and more text");

    n = check_split("a,b,", ",", "a|b|", __LINE__);
    CHECK(n == 3);
    p = vorn_split("", ",", &n);
    CHECK(n == 1 && p[0][0] == '\0');
    vorn_release(p);
    p = vorn_split("", "", &n);
    CHECK(n == 0);
    vorn_release(p);
    {
        /* The empty text is one empty piece at a separator, none in characters. */
        const char *at = "";
        const char *piece = vorn_split_next(&at, ",");
        CHECK(piece != NULL && piece[0] == '\0' && at == NULL);
        CHECK(vorn_split_next(&at, ",") == NULL);
        at = "";
        CHECK(vorn_split_next(&at, "") == NULL);
        CHECK(vorn_split_count("", ",") == 1 && vorn_split_count("", "") == 0);
    }
    n = check_split("h\303\251llo", "", "h|\303\251|l|l|o", __LINE__);
    CHECK(n == 5);
    n = check_split("abc", "abc", "|", __LINE__);
    n = check_split("a::b:::c", "::", "a|b|:c", __LINE__);
    n = check_split("no sep", ",", "no sep", __LINE__);
    /* Growing past the first four slots. */
    n = check_split("1 2 3 4 5 6 7 8 9", " ", "1|2|3|4|5|6|7|8|9", __LINE__);
    CHECK(n == 9);
    /* A lead byte cut short by the end of the text stops there. */
    n = check_split("a\342\202", "", "a|\342\202", __LINE__);
    CHECK(n == 2);
    /* A stray continuation byte and a four-byte character. */
    n = check_split("\200\360\237\230\200", "", "\200|\360\237\230\200", __LINE__);

    p = vorn_lines("", &n);
    CHECK(n == 0 && VORN_HDR(p)->count == 1 && p[0] == NULL);
    vorn_release(p);
    n = check_lines("a\r\nb\rc\n", "a|b|c", __LINE__);
    CHECK(n == 3);
    n = check_lines("\n", "", __LINE__);
    CHECK(n == 1);
    n = check_lines("a\n\n", "a|", __LINE__);
    CHECK(n == 2);
    n = check_lines("a\n\nb", "a||b", __LINE__);
    n = check_lines("\r", "", __LINE__);
    CHECK(n == 1);
    n = check_lines("x\r\r\ny", "x||y", __LINE__);
}

/* ---- trim and case mapping ------------------------------------------------ */

typedef struct {
    const char *in;
    const char *want;
} text_case_t;

/* White space at either end, non-ASCII space, bytes that do not decode. */
static const text_case_t trim_cases[] = {
    {"  hi  ", "hi"},
    {"\t\n\v\f\r x \r\n", "x"},
    {"\302\240a b\302\240", "a b"},             /* U+00A0 at both ends */
    {"\343\200\200\342\200\250x\342\201\237", "x"}, /* U+3000, U+2028, U+205F */
    {"\302\205x\341\232\200", "x"},             /* U+0085, U+1680 */
    {"\342\200\213x\342\200\213", "\342\200\213x\342\200\213"}, /* U+200B is not White_Space */
    {"  \377x ", "\377x"},                      /* a bad byte ends the leading run */
    {" x\377  ", "x\377"},                      /* and is kept at the end */
    {" \303 ", "\303"},                         /* a cut sequence counts as a kept byte */
    {" \340\200\240 ", "\340\200\240"},         /* an overlong space is not a space */
    {" \355\240\200 ", "\355\240\200"},         /* nor is a surrogate */
    {"\303\251t\303\251", "\303\251t\303\251"},
    {"", ""},
};

static const text_case_t upper_cases[] = {
    {"\303\251t\303\251", "\303\211T\303\211"},   /* été -> ÉTÉ */
    {"abc-XYZ 09", "ABC-XYZ 09"},
    {"stra\303\237e", "STRA\303\237E"},           /* ß has no simple upper-case mapping */
    {"\303\277", "\305\270"},                     /* ÿ -> Ÿ */
    {"\304\261", "I"},                            /* dotless ı -> I, two bytes to one */
    {"\310\277", "\342\261\276"},                 /* ȿ -> Ȿ, two bytes to three */
    {"\360\220\220\250", "\360\220\220\200"},     /* Deseret: four bytes */
    {"a\377b", "A\357\277\275B"},             /* a bad byte reads as U+FFFD */
    {"\303", "\357\277\275"},                 /* a cut sequence at the end */
    {"\303a", "\357\277\275A"},               /* does not swallow the next byte */
    {"\355\240\200x", "\357\277\275\357\277\275\357\277\275X"}, /* a surrogate's bytes read one by one */
    {"", ""},
};

static const text_case_t lower_cases[] = {
    {"\303\200B", "\303\240b"},                   /* ÀB -> àb */
    {"\316\243\316\243", "\317\203\317\203"},     /* Σ maps simply to σ, also at the end */
    {"\342\204\252", "k"},                        /* Kelvin sign -> k, three bytes to one */
    {"\304\260", "i"},                            /* İ -> i */
    {"\342\261\276", "\310\277"},                 /* Ȿ -> ȿ */
    {"A\200\300\301Z", "a\357\277\275\357\277\275\357\277\275z"},
    {"", ""},
};

static void check_text_cases(const text_case_t *cases, size_t n, const char *(*fn)(const char *),
                             const char *locale, int line) {
    size_t i;
    for (i = 0; i < n; i++) {
        const char *got = fn(cases[i].in);
        if (strcmp(got, cases[i].want) != 0) {
            fprintf(stderr, "  locale %s, case %d\n", locale, (int)i);
        }
        check_str(got, cases[i].want, __FILE__, line);
    }
}

static void test_trim_and_case(void) {
    static const char *const locales[] = {"C", "C.UTF-8"};
    size_t i;
    for (i = 0; i < 2; i++) {
        if (setlocale(LC_ALL, locales[i]) == NULL) {
            fprintf(stderr, "prelude_test: locale %s is not installed; tested under the others\n", locales[i]);
            continue;
        }
        check_text_cases(trim_cases, sizeof trim_cases / sizeof trim_cases[0], vorn_trim, locales[i], __LINE__);
        check_text_cases(upper_cases, sizeof upper_cases / sizeof upper_cases[0], vorn_upper, locales[i], __LINE__);
        check_text_cases(lower_cases, sizeof lower_cases / sizeof lower_cases[0], vorn_lower, locales[i], __LINE__);
    }
    setlocale(LC_ALL, "C");
    CHECK(vorn_trim(" \t\n ") == VORN_EMPTY_STR);
    CHECK(vorn_trim("") == VORN_EMPTY_STR);
}

/* ---- parse_int ------------------------------------------------------------ */

static void test_parse_int(void) {
    static const struct {
        const char *in;
        int ok;
        int64_t want;
    } cases[] = {
        {" +42\t", 1, 42},
        {"-9223372036854775808", 1, INT64_MIN},
        {"9223372036854775807", 1, INT64_MAX},
        {"\n\r\v\f7\n", 1, 7},
        {"-0", 1, 0},
        {"007", 1, 7},
        {"9223372036854775808", 0, 0},
        {"-9223372036854775809", 0, 0},
        {"99999999999999999999", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"-", 0, 0},
        {"+", 0, 0},
        {"1 2", 0, 0},
        {"0x10", 0, 0},
        {"12a", 0, 0},
        {"1_000", 0, 0},
        {"--1", 0, 0},
        {" 4 2 ", 0, 0},
        {"\302\24042\342\200\250", 1, 42}, /* White_Space beyond ASCII is trimmed too */
        {"+5", 1, 5},
        {"12\302\240", 1, 12},
        {"\302\240-3", 1, -3},
        {"5\302", 0, 0},
        {"\377 42", 0, 0},
        {"999999999999999999", 1, 999999999999999999LL}, /* the most digits read without the limit */
        {"1000000000000000000", 1, 1000000000000000000LL},
        {"0000000000000000000012", 1, 12},
        {"12345678901234567-", 0, 0},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        /* Each text as a Str, and as a span of a longer text whose
         * neighbouring bytes are digits and white space. */
        char around[64];
        int64_t len = (int64_t)strlen(cases[i].in);
        int form;
        snprintf(around, sizeof around, "9 %s 9", cases[i].in);
        for (form = 0; form < 2; form++) {
            int64_t v = -1;
            const char *err = form == 0 ? vorn_parse_int(cases[i].in, &v) : vorn_parse_int_span(around + 2, len, &v);
            if (cases[i].ok) {
                CHECK(err == NULL && v == cases[i].want);
            } else {
                char want[128];
                snprintf(want, sizeof want, "invalid integer: %s", cases[i].in);
                CHECK(err != NULL && v == 0);
                if (err != NULL) {
                    CHECK_STR(err, want);
                }
            }
        }
    }
}

/* ---- Map order ------------------------------------------------------------ */

/* order sorted by key with equal keys in index order, checked against
 * every pair. */
static int ordered(const char **keys, const int64_t *order, int64_t n) {
    int64_t i;
    int *seen = (int *)calloc((size_t)(n > 0 ? n : 1), sizeof *seen);
    int ok = 1;
    for (i = 0; i < n; i++) {
        if (order[i] < 0 || order[i] >= n || seen[order[i]]++) {
            ok = 0;
        }
        if (i > 0) {
            int c = strcmp(keys[order[i - 1]], keys[order[i]]);
            if (c > 0 || (c == 0 && order[i - 1] > order[i])) {
                ok = 0;
            }
        }
    }
    free(seen);
    return ok;
}

static void test_map_order(void) {
    static const char *small[] = {"b", "a", "\303\251", "B", "a", ""};
    int64_t order[6];
    int64_t n;
    char (*names)[8];
    const char **keys;
    int64_t *big;
    int64_t i;
    vorn_map_order(small, 6, order);
    CHECK(order[0] == 5 && order[1] == 3 && order[2] == 1 && order[3] == 4 && order[4] == 0 && order[5] == 2);
    vorn_map_order(small, 0, order);
    /* Large enough for the merge sort, with many equal keys. */
    for (n = 1; n <= 300; n += 37) {
        names = (char (*)[8])malloc((size_t)n * sizeof *names);
        keys = (const char **)malloc((size_t)n * sizeof *keys);
        big = (int64_t *)malloc((size_t)n * sizeof *big);
        for (i = 0; i < n; i++) {
            snprintf(names[i], sizeof names[i], "k%d", (int)((i * 7919) % 23));
            keys[i] = names[i];
        }
        vorn_map_order(keys, n, big);
        CHECK(ordered(keys, big, n));
        free(names);
        free(keys);
        free(big);
    }
}

/* Lists by length and elements in order; maps by keys whatever their order,
 * past the size where the key order is merge sorted; a NaN equals nothing. */
static void test_collection_eq(void) {
    static const int64_t ints[] = {1, 2, 3};
    static const int64_t other[] = {1, 2, 4};
    static const char *strs[] = {"a", "b"};
    static const char *same[] = {"a", "b"};
    const double nan = strtod("nan", NULL);
    const double fa[] = {1.5, nan};
    const double fb[] = {1.5, nan};
    char (*names)[8] = (char (*)[8])malloc(40 * sizeof *names);
    const char *keys[40];
    const char *back[40];
    int64_t vals[40];
    int64_t rvals[40];
    int i;
    CHECK(vorn_list_eq(ints, 3, ints, 3, VORN_EQ_INT));
    CHECK(!vorn_list_eq(ints, 3, other, 3, VORN_EQ_INT));
    CHECK(!vorn_list_eq(ints, 3, ints, 2, VORN_EQ_INT));
    CHECK(vorn_list_eq(ints, 0, other, 0, VORN_EQ_INT));
    CHECK(vorn_list_eq(strs, 2, same, 2, VORN_EQ_STR));
    CHECK(vorn_list_eq(fa, 1, fb, 1, VORN_EQ_FLOAT));
    CHECK(!vorn_list_eq(fa, 2, fb, 2, VORN_EQ_FLOAT));
    for (i = 0; i < 40; i++) {
        snprintf(names[i], sizeof names[i], "k%d", i);
        keys[i] = names[i];
        vals[i] = i;
        back[39 - i] = names[i];
        rvals[39 - i] = i;
    }
    CHECK(vorn_map_eq(keys, vals, 40, back, rvals, 40, VORN_EQ_INT));
    CHECK(vorn_map_eq(keys, vals, 3, keys, vals, 3, VORN_EQ_INT));
    CHECK(!vorn_map_eq(keys, vals, 40, back, rvals, 39, VORN_EQ_INT));
    CHECK(!vorn_map_eq(keys, vals, 2, keys + 1, vals + 1, 2, VORN_EQ_INT));
    rvals[0] = 1;
    CHECK(!vorn_map_eq(keys, vals, 40, back, rvals, 40, VORN_EQ_INT));
    CHECK(vorn_map_eq(strs, ints, 0, same, other, 0, VORN_EQ_INT));
    CHECK(!vorn_map_eq(strs, fa + 1, 1, same, fb + 1, 1, VORN_EQ_FLOAT));
    free(names);
}

/* ---- Maps updated in place -------------------------------------------------- */

static const char *counted_key(const char *prefix, int i) {
    char buf[32];
    int n = snprintf(buf, sizeof buf, "%s%04d", prefix, i);
    return vorn_str_from(buf, (size_t)n);
}

/* Sets keys[i] = i for the given order of i, through vorn_map_slot as the
 * generated code calls it (the map takes each fresh key). */
static int64_t *set_all(const char ***keys, int64_t *vals, int64_t *len, const int *order, int n) {
    int64_t at = -1, found = -1;
    int i;
    for (i = 0; i < n; i++) {
        const char *k = counted_key("k", order[i]);
        vals = (int64_t *)vorn_map_slot(keys, vals, len, VORN_KIND_ARR_SCALAR, sizeof(int64_t), k, &at, &found);
        if (found) {
            vorn_release(k);
        }
        vals[at] = order[i];
    }
    return vals;
}

/* Every key k0000 .. k(n-1) maps to its number, entries in stored order. */
static int holds_all(const char **keys, const int64_t *vals, int64_t len, int n) {
    int i;
    if (len != n) {
        return 0;
    }
    for (i = 0; i < n; i++) {
        const char *k = counted_key("k", i);
        int64_t j = vorn_map_find(keys, len, k);
        vorn_release(k);
        if (j < 0 || vals[j] != i) {
            return 0;
        }
    }
    return 1;
}

static void test_map_in_place(void) {
    enum { N = 200 };
    int order[N];
    const char **keys = NULL;
    int64_t *vals = NULL;
    int64_t len = 0;
    const char **kept_keys;
    int64_t *kept_vals;
    int64_t kept_len;
    const char *probe;
    int64_t at = -1, found = -1;
    int i;
    /* Ascending keys keep the sorted index; one out of order turns it into
     * a hash table; both find every key. */
    for (i = 0; i < N; i++) {
        order[i] = i < N - 1 ? i + 1 : 0;
    }
    vals = set_all(&keys, vals, &len, order, N);
    CHECK(holds_all(keys, vals, len, N));
    CHECK(vorn_key_index_of(keys) != NULL && !vorn_key_index_of(keys)->sorted);
    CHECK(strcmp(keys[N - 1], "k0000") == 0); /* appended last, in stored order */
    /* Setting a held key keeps the length and the key array. */
    kept_keys = keys;
    probe = counted_key("k", 7);
    vals = (int64_t *)vorn_map_slot(&keys, vals, &len, VORN_KIND_ARR_SCALAR, sizeof(int64_t), probe, &at, &found);
    CHECK(found == 1 && at == 6 && len == N && keys == kept_keys);
    vorn_release(probe);
    /* A second holder: the update copies, and the holder's arrays keep
     * their entries and go back to one owner. */
    kept_keys = (const char **)vorn_retain(keys);
    kept_vals = (int64_t *)vorn_retain(vals);
    kept_len = len;
    probe = counted_key("k", 3);
    vals = (int64_t *)vorn_map_drop(&keys, vals, &len, VORN_KIND_ARR_SCALAR, sizeof(int64_t), probe);
    vorn_release(probe);
    CHECK(len == N - 1 && keys != kept_keys && VORN_HDR(kept_keys)->rc == 1 && VORN_HDR(kept_vals)->rc == 1);
    CHECK(holds_all(kept_keys, kept_vals, kept_len, N));
    probe = counted_key("k", 3);
    CHECK(vorn_map_find(keys, len, probe) == -1);
    CHECK(vorn_map_find(kept_keys, kept_len, probe) == 2);
    /* An absent key leaves even shared arrays alone. */
    vorn_retain(keys);
    kept_len = len;
    vals = (int64_t *)vorn_map_drop(&keys, vals, &len, VORN_KIND_ARR_SCALAR, sizeof(int64_t), probe);
    CHECK(len == kept_len && VORN_HDR(keys)->rc == 2);
    vorn_release(keys);
    vorn_release(probe);
    vorn_release(kept_keys);
    vorn_release(kept_vals);
    vorn_release(keys);
    vorn_release(vals);
}

/* keys[at] = the counted key prefix + i; gives at + 1. Out of line: GCC
 * otherwise takes the fresh Str for an object of no size once both
 * allocations are inlined into one function. */
__attribute__((noinline)) static int64_t put_key(const char **keys, int64_t at, const char *prefix, int i) {
    keys[at] = counted_key(prefix, i);
    return at + 1;
}

/* Key arrays as the generated code makes them outside `set` on a binding
 * (a literal, a copy, a map returned or passed on): found through an index
 * while shared, the index extended as keys are appended behind the ones it
 * covers, a key held twice found at its first entry, and keys that stop
 * ascending or outgrow the table indexed again. Every key is checked
 * against a scan. */
static void test_map_index_any_holder(void) {
    enum { N = 300 };
    const char **keys;
    const char **held;
    int64_t len = 0;
    int64_t n;
    int i;
    int agree = 1;
    keys = vorn_keys_alloc(N);
    CHECK((VORN_HDR(keys)->flags & VORN_KEY_INDEX) && vorn_key_index_of(keys) == NULL);
    while (len < 40) {
        len = put_key(keys, len, "k", (int)len);
    }
    held = (const char **)vorn_retain(keys); /* a second holder */
    CHECK(vorn_map_find(keys, len, "k0031") == 31 && VORN_HDR(keys)->rc == 2);
    CHECK(vorn_key_index_of(keys) != NULL && vorn_key_index_of(keys)->sorted && vorn_key_index_of(keys)->n == 40);
    vorn_release(held);
    /* appended in order, the sorted index only grows */
    len = put_key(keys, len, "k", 40);
    CHECK(vorn_map_find(keys, len, "k0040") == 40 && vorn_key_index_of(keys)->sorted);
    /* out of order, and a key held twice */
    len = put_key(keys, len, "a", 1);
    len = put_key(keys, len, "k", 5);
    CHECK(vorn_map_find(keys, len, "k0005") == 5 && !vorn_key_index_of(keys)->sorted);
    CHECK(vorn_map_find(keys, len, "a0001") == 41);
    /* appended one by one between look-ups, past the table's room */
    for (i = 41; i < N - 3; i++) {
        const char *probe = counted_key("k", i / 2);
        len = put_key(keys, len, "k", i);
        agree = agree && vorn_map_find(keys, len, keys[len - 1]) == vorn_map_scan(keys, len, keys[len - 1]);
        agree = agree && vorn_map_find(keys, len, probe) == vorn_map_scan(keys, len, probe);
        vorn_release(probe);
    }
    CHECK(agree && vorn_key_index_of(keys)->n == len);
    /* a holder of fewer keys than the index covers gets its own */
    n = len - 10;
    CHECK(vorn_map_find(keys, n, keys[len - 1]) == -1 && vorn_map_find(keys, n, "k0010") == 10);
    CHECK(vorn_key_index_of(keys)->n == n);
    CHECK(vorn_map_scan(keys, len, "zz") == -1 && vorn_map_find(keys, len, "zz") == -1);
    for (i = 0; i < len; i++) {
        vorn_release(keys[i]);
        keys[i] = NULL;
    }
    vorn_release(keys);
}

/* Str values hold references: a replaced value is the caller's to release,
 * a removed entry releases its key and value, and a key held twice goes
 * twice over. */
static void test_map_in_place_counts(void) {
    const char **keys = (const char **)vorn_arr_alloc(VORN_KIND_ARR_STR, sizeof(const char *), 3);
    const char **vals = (const char **)vorn_arr_alloc(VORN_KIND_ARR_STR, sizeof(const char *), 3);
    const char *v = counted_key("v", 1);
    const char *dup = counted_key("d", 0);
    int64_t len = 3;
    keys[0] = dup;
    keys[1] = counted_key("e", 0);
    keys[2] = vorn_retain(dup);
    vals[0] = vorn_retain(v);
    vals[1] = counted_key("v", 2);
    vals[2] = vorn_retain(v);
    CHECK(VORN_HDR(v)->rc == 3);
    vals = (const char **)vorn_map_drop(&keys, vals, &len, VORN_KIND_ARR_STR, sizeof(const char *), dup);
    CHECK(len == 1 && strcmp(keys[0], "e0000") == 0 && strcmp(vals[0], "v0002") == 0);
    CHECK(keys[1] == NULL && vals[2] == NULL && VORN_HDR(v)->rc == 1);
    vorn_release(v);
    vorn_release(keys);
    vorn_release(vals);
}

/* Whether order is a permutation of 0 .. n-1 that sorts the Int keys,
 * equal keys in ascending position. */
static int stably_sorted(const int64_t *keys, const int64_t *order, int64_t n) {
    int64_t i;
    for (i = 1; i < n; i++) {
        int64_t a = order[i - 1], b = order[i];
        if (keys[a] > keys[b] || (keys[a] == keys[b] && a >= b)) {
            return 0;
        }
    }
    return 1;
}

static void test_list_order(void) {
    static const int64_t down[] = {5, 4, 3, 2, 1};
    static const int64_t same[] = {2, 2, 2};
    static const double floats[] = {2.0, -0.0, 0.0, -1.0};
    static const char *strs[] = {"b", "\303\251", "a", "B", "b", ""};
    int64_t keys[300];
    int64_t *o;
    int64_t n, i;
    /* An empty list still gets (one slot of) storage to release. */
    o = vorn_order_int(down, 0);
    CHECK(o != NULL && VORN_HDR(o)->count == 1);
    vorn_release(o);
    o = vorn_order_int(down, 5);
    CHECK(o[0] == 4 && o[1] == 3 && o[2] == 2 && o[3] == 1 && o[4] == 0);
    vorn_release(o);
    o = vorn_order_int(same, 3);
    CHECK(o[0] == 0 && o[1] == 1 && o[2] == 2);
    vorn_release(o);
    /* -0.0 and 0.0 tie, so they keep their order. */
    o = vorn_order_float(floats, 4);
    CHECK(o[0] == 3 && o[1] == 1 && o[2] == 2 && o[3] == 0);
    vorn_release(o);
    o = vorn_order_str(strs, 6);
    CHECK(o[0] == 5 && o[1] == 3 && o[2] == 2 && o[3] == 0 && o[4] == 4 && o[5] == 1);
    vorn_release(o);
    /* Past one insertion run, so the merges decide too; few distinct keys. */
    for (n = 1; n <= 300; n += 23) {
        for (i = 0; i < n; i++) {
            keys[i] = (i * 7919) % 7 - 3;
        }
        o = vorn_order_int(keys, n);
        CHECK(stably_sorted(keys, o, n));
        vorn_release(o);
    }
}

/* ---- Counted objects ------------------------------------------------------ */

static void test_counting(void) {
    const char **strs;
    vorn_slice_t *slices;
    vorn_map_t *maps;
    vorn_fn_t *fns;
    const char **env;
    int64_t *scalars;
    char *s = vorn_str_alloc(3);
    memcpy(s, "abc", 4);
    vorn_release(NULL);
    CHECK(vorn_retain(NULL) == NULL);
    CHECK(vorn_retain(VORN_EMPTY_STR) == VORN_EMPTY_STR && VORN_HDR(VORN_EMPTY_STR)->rc == 0);
    vorn_release(VORN_EMPTY_STR);
    CHECK(sizeof(vorn_obj_t) == 16 && VORN_HDR(s)->rc == 1 && VORN_HDR(s)->count == 3);
    CHECK(vorn_retain(s) == s && VORN_HDR(s)->rc == 2);
    vorn_release(s);
    CHECK(VORN_HDR(s)->rc == 1);

    scalars = (int64_t *)vorn_arr_alloc(VORN_KIND_ARR_SCALAR, sizeof(int64_t), 0);
    CHECK(VORN_HDR(scalars)->count == 1 && scalars[0] == 0);
    scalars = (int64_t *)vorn_arr_grow(scalars, sizeof(int64_t), 5);
    CHECK(VORN_HDR(scalars)->count == 5 && scalars[1] == 0 && scalars[4] == 0);

    /* Nested containers: dropping the outer one frees everything inside,
     * which the sanitized build's leak check confirms. */
    strs = (const char **)vorn_arr_alloc(VORN_KIND_ARR_STR, sizeof(const char *), 3);
    strs[0] = s;
    strs[1] = vorn_int_str(7);
    slices = (vorn_slice_t *)vorn_arr_alloc(VORN_KIND_ARR_SLICE, sizeof(vorn_slice_t), 2);
    slices[0].data = (void *)strs;
    slices[0].len = 2;
    slices[1].data = scalars;
    maps = (vorn_map_t *)vorn_arr_alloc(VORN_KIND_ARR_MAP, sizeof(vorn_map_t), 1);
    maps[0].keys = (const char **)vorn_arr_alloc(VORN_KIND_ARR_STR, sizeof(const char *), 1);
    maps[0].keys[0] = vorn_concat("k", "");
    maps[0].vals = vorn_arr_alloc(VORN_KIND_ARR_SLICE, sizeof(vorn_slice_t), 1);
    ((vorn_slice_t *)maps[0].vals)[0].data = slices;
    env = (const char **)vorn_alloc(VORN_KIND_ENV, 1, 2 * sizeof(const char *));
    env[0] = vorn_concat("captured", "");
    env[1] = (const char *)(uintptr_t)0xdead; /* behind the Str captures: not released */
    fns = (vorn_fn_t *)vorn_arr_alloc(VORN_KIND_ARR_FN, sizeof(vorn_fn_t), 2);
    fns[0].env = (void *)env;
    {
        void **ptrs = (void **)vorn_arr_alloc(VORN_KIND_ARR_PTR, sizeof(void *), 2);
        ptrs[0] = maps;
        ptrs[1] = fns;
        vorn_release(ptrs);
    }
}

/* ---- Appending in place --------------------------------------------------- */

static void test_append(void) {
    const char *s = vorn_concat("ab", "");
    const char *shared;
    const char *t;
    const char *moved;
    int i;
    /* A uniquely owned text grows with room to spare; the next appends stay
     * in its block until the room is used up. */
    s = vorn_str_append(s, "cd");
    CHECK(strcmp(s, "abcd") == 0 && VORN_HDR(s)->count == 4 && (VORN_HDR(s)->flags & VORN_STR_ROOMY));
    moved = s;
    s = vorn_str_append(s, "e");
    CHECK(s == moved && strcmp(s, "abcde") == 0 && VORN_HDR(s)->count == 5);
    CHECK(vorn_str_append(s, "") == s);
    for (i = 0; i < 1000; i++) {
        s = vorn_str_append(s, "xy");
    }
    CHECK(VORN_HDR(s)->count == 2005 && strlen(s) == 2005 && strcmp(s + 2001, "xyxy") == 0);
    vorn_release(s);

    /* A shared text is copied: the other owner keeps the old one. */
    shared = vorn_concat("one", "");
    vorn_retain(shared);
    t = vorn_str_append(shared, "two");
    CHECK(t != shared && VORN_HDR(shared)->rc == 1);
    CHECK_STR(t, "onetwo");
    CHECK_STR(shared, "one");

    /* Immortal texts are never written. */
    CHECK_STR(vorn_str_append(VORN_EMPTY_STR, "x"), "x");
    CHECK(VORN_EMPTY_STR[0] == '\0' && VORN_HDR(VORN_EMPTY_STR)->count == 0);

    /* A piece read from the text itself is copied before the text moves. */
    s = vorn_str_append(vorn_concat("abcd", ""), "");
    CHECK_STR(vorn_str_append(s, s + 2), "abcdcd");
    s = vorn_str_append(vorn_concat("ab", ""), "cd");
    s = vorn_str_append(s, s);
    CHECK_STR(s, "abcdabcd");
    /* A unique text doubled by appending itself grows in place, past its
     * room and within it. */
    s = vorn_str_append(vorn_concat("ab", ""), "c");
    for (i = 0; i < 6; i++) {
        s = vorn_str_append(s, s);
    }
    CHECK(VORN_HDR(s)->count == 192 && strlen(s) == 192 && strncmp(s + 189, "abc", 3) == 0);
    vorn_release(s);
}

/* ---- Call depth ----------------------------------------------------------- */

/* Nests n + 1 counted calls and gives the depth at the innermost one. */
static int64_t nest(int64_t n) {
    int64_t r;
    VORN_ENTER_CALL();
    r = n == 0 ? vorn_call_depth : nest(n - 1);
    vorn_call_depth--;
    return r;
}

/* The same with a frame of about 12 KB, as a function holding a large
 * fixed list has. */
static int64_t nest_wide(int64_t n) {
    volatile int64_t slots[1536];
    int64_t r;
    VORN_ENTER_CALL();
    slots[n % 1536] = n;
    r = n == 0 ? vorn_call_depth : nest_wide(n - 1);
    vorn_call_depth--;
    return r + slots[n % 1536] - n;
}

static int64_t nest_to_limit(void) {
    return nest(VORN_MAX_CALL_DEPTH - 1) == VORN_MAX_CALL_DEPTH && vorn_call_depth == 0 ? 7 : 0;
}

static int64_t nest_past_limit(void) {
    return nest(VORN_MAX_CALL_DEPTH);
}

static int64_t nest_wide_to_limit(void) {
    return nest_wide(VORN_MAX_CALL_DEPTH - 1) == VORN_MAX_CALL_DEPTH && vorn_call_depth == 0 ? 7 : 0;
}

static void run_past_limit(const void *arg) {
    (void)arg;
    vorn_print("before");
    vorn_run_main(nest_past_limit, 16 << 10);
}

/* Frames of 12 KB on a stack sized for 2 KB: the stack runs out long
 * before the limit, and the program ends with the limit's error. */
static void run_out_of_stack(const void *arg) {
    (void)arg;
    vorn_print("before");
    vorn_run_main(nest_wide_to_limit, 2 << 10);
}

static void test_call_depth(void) {
    child_result_t r;
    /* The deepest nesting the limit allows fits the main thread's stack,
     * for small frames and for the large ones the stack is sized for. */
    CHECK(vorn_run_main(nest_to_limit, 16 << 10) == 7);
    CHECK(vorn_run_main(nest_wide_to_limit, 32 << 10) == 7);
    r = run_child(run_past_limit, NULL);
    CHECK(r.status == 1 && strcmp(r.out, "before\n") == 0);
    CHECK(strcmp(r.err, "runtime error: call depth limit exceeded (100000 nested calls)\n") == 0);
    r = run_child(run_out_of_stack, NULL);
    CHECK(r.status == 1 && strcmp(r.out, "before\n") == 0);
    CHECK(strcmp(r.err, "runtime error: call depth limit exceeded (100000 nested calls)\n") == 0);
}

/* ---- Output and main's result ------------------------------------------------ */

static int64_t give_three(void) {
    vorn_print("from main");
    return 3;
}

/* Standard output is gone by the time the program ends: what print left in
 * the buffer cannot be written, and the run fails rather than report 3. */
static void run_with_stdout_closed(const void *arg) {
    (void)arg;
    close(1);
    exit(vorn_run_main(give_three, 16 << 10));
}

static void run_main_giving(const void *arg) {
    vorn_print("before");
    vorn_main_returned((const char *)arg);
}

static void test_output_failures(void) {
    child_result_t r = run_child(run_with_stdout_closed, NULL);
    CHECK(r.status == 1 && r.out[0] == '\0');
    CHECK(strcmp(r.err, "runtime error: print failed: Bad file descriptor\n") == 0);
    r = run_child(run_main_giving, "Bool");
    CHECK(r.status == 1 && strcmp(r.out, "before\n") == 0);
    CHECK(strcmp(r.err, "vorn: main returned Bool, expected Unit or Int\n") == 0);
}

/* ---- Match, buffers, parse trees, grammar primitives ---------------------- */

/* Matches compare by their texts: the whole, each group (one that did not
 * take part as empty), and each of the first's names in the second. */
static void test_match_eq(void) {
    const char *named[] = {"y", NULL};
    const char *other_name[] = {"z", NULL};
    const char *g_x_q[] = {"x", "q"};
    const char *g_x_q2[] = {"x", "q"};
    const char *g_y_q[] = {"y", "q"};
    const char *g_empty_q[] = {"", "q"};
    const char *g_none_q[] = {NULL, "q"};
    const struct {
        vorn_match_t a, b;
        int equal;
    } cases[] = {
        {{"ab", 2, g_x_q, named, NULL, NULL}, {"ab", 2, g_x_q2, named, NULL, NULL}, 1},
        {{"ab", 2, g_x_q, named, NULL, NULL}, {"ac", 2, g_x_q2, named, NULL, NULL}, 0},
        {{"ab", 2, g_x_q, named, NULL, NULL}, {"ab", 2, g_y_q, named, NULL, NULL}, 0},
        {{"ab", 2, g_x_q, named, NULL, NULL}, {"ab", 1, g_x_q2, named, NULL, NULL}, 0},
        {{"ab", 2, g_empty_q, NULL, NULL, NULL}, {"ab", 2, g_none_q, NULL, NULL, NULL}, 1},
        {{"ab", 2, g_x_q, named, NULL, NULL}, {"ab", 2, g_x_q2, NULL, NULL, NULL}, 0},
        {{"ab", 2, g_x_q, NULL, NULL, NULL}, {"ab", 2, g_x_q2, named, NULL, NULL}, 1},
        {{"ab", 2, g_x_q, named, NULL, NULL}, {"ab", 2, g_x_q2, other_name, NULL, NULL}, 0},
        {{"ab", 0, NULL, NULL, NULL, NULL}, {"ab", 0, NULL, NULL, NULL, NULL}, 1},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        if (vorn_match_eq(&cases[i].a, &cases[i].b) != cases[i].equal) {
            fprintf(stderr, "  match_eq case %d\n", (int)i);
            CHECK(0);
        }
    }
}

static void test_match_and_grammar(void) {
    const char *names[] = {NULL, "year"};
    const char *groups[] = {"x", NULL};
    vorn_match_t m = {"whole", 2, groups, names, NULL, NULL};
    vorn_match_t unnamed = {"whole", 2, groups, NULL, NULL, NULL};
    size_t len = 0;
    size_t cap = 2;
    char *buf = (char *)vorn_alloc(VORN_KIND_STR, 0, cap);
    buf[0] = '\0';

    CHECK(vorn_match_cap(&m, "year") == VORN_EMPTY_STR); /* named, did not take part */
    names[1] = NULL;
    names[0] = "year";
    CHECK(vorn_match_cap(&m, "year") == groups[0]);
    CHECK(vorn_match_cap(&m, "month") == NULL);
    CHECK(vorn_match_cap(&unnamed, "year") == NULL);

    buf = vorn_buf_append(buf, &len, &cap, "hello", 5);
    CHECK(len == 5 && cap == 12 && strcmp(buf, "hello") == 0);
    buf = vorn_buf_append(buf, &len, &cap, ", world", 3);
    CHECK(len == 8 && strcmp(buf, "hello, w") == 0);
    VORN_HDR(buf)->count = (int64_t)len;
    CHECK_STR(buf, "hello, w");

    {
        vorn_peg_in_t let = {"let x", 5, NULL};
        vorn_peg_in_t abc = {"abc", 3, NULL};
        vorn_peg_in_t ws = {" \t\n\f\rx", 6, NULL};
        vorn_peg_in_t vt = {"\vx", 2, NULL};
        vorn_peg_in_t tail = {"ab  ", 4, NULL};
        CHECK(vorn_peg_lit(&let, 0, "let", 3) == 3);
        CHECK(vorn_peg_lit(&let, 4, "x", 1) == 5);
        CHECK(vorn_peg_lit(&let, 4, "xy", 2) == -1); /* runs past the end */
        CHECK(vorn_peg_lit(&abc, 3, "", 0) == 3);
        CHECK(vorn_peg_lit(&abc, 1, "b\0", 2) == -1); /* the zero is a byte to match */
        CHECK(vorn_peg_ws(&ws, 0) == 5);
        CHECK(vorn_peg_ws(&vt, 0) == 0);
        CHECK(vorn_peg_ws(&tail, 2) == 4);
    }
}

/* Nodes point into the parsed text; captures find a child by its
 * production; a node's text is made once, on first use. */
static void test_bush_nodes(void) {
    const char *src = vorn_str_from("1+2", 3);
    vorn_bush_tree_t *tr = vorn_bush_tree_new(src);
    vorn_bush_t *kids[2];
    vorn_bush_t *b, *one, *two;
    const char *t;
    one = kids[0] = vorn_bush_new(tr, "num", 0, 1, NULL, 0);
    two = kids[1] = vorn_bush_new(tr, "num", 2, 3, NULL, 0);
    b = vorn_bush_new(tr, "sum", 0, 3, kids, 2);
    CHECK(b->ncaps == 2 && b->caps[1] == two && vorn_bush_cap(b, "num") == one && vorn_bush_cap(b, "op") == NULL);
    CHECK(one->ncaps == 0 && vorn_bush_cap(one, "num") == NULL);
    CHECK(b->text == NULL && b->tree == tr && ((uintptr_t)VORN_HDR(b) % 16) == 0);
    t = vorn_bush_text(two); /* borrowed from the node */
    CHECK(strcmp(t, "2") == 0 && VORN_HDR(t)->count == 1 && two->text == t);
    CHECK(vorn_bush_text(two) == t);
    t = vorn_bush_text(b);
    CHECK(strcmp(t, "1+2") == 0 && VORN_HDR(t)->count == 3 && t != src);
    CHECK(VORN_HDR(src)->rc == 2); /* the caller's and the tree's */
    vorn_release(b);
    CHECK(VORN_HDR(src)->rc == 1);
    vorn_release(src);
}

/* A tree goes with its last holder, nodes and texts with it; a child held
 * on its own keeps the tree, its subtree and the parsed text alive; the
 * nodes made after a mark are given back, across blocks, and the room
 * made again. Under the sanitizer a leak or a read of freed memory fails
 * the test. */
static void test_bush_owned(void) {
    const char *src = vorn_str_from("abc", 3);
    vorn_bush_tree_t *tr = vorn_bush_tree_new(src);
    vorn_bush_t *caps[3];
    vorn_bush_t *leafs[1];
    vorn_bush_t *root, *kept, *held;
    const char *text;
    vorn_bush_mark_t mark;
    char *top;
    int64_t i, depth = 200000;
    leafs[0] = vorn_bush_new(tr, "c", 2, 3, NULL, 0);
    caps[0] = vorn_bush_new(tr, "a", 0, 1, NULL, 0);
    caps[1] = vorn_bush_new(tr, "b", 1, 3, leafs, 1);
    root = vorn_bush_new(tr, "TOP", 0, 3, caps, 2);
    vorn_release(src);
    kept = (vorn_bush_t *)vorn_retain(vorn_bush_cap(root, "b"));
    held = (vorn_bush_t *)vorn_retain(kept->caps[0]);
    CHECK(tr->rc == 3 && strcmp(vorn_bush_text(kept->caps[0]), "c") == 0);
    vorn_release(root);
    CHECK(kept->len == 2 && strcmp(vorn_bush_text(kept), "bc") == 0 && kept->caps[0]->at[0] == 'c');
    vorn_release(kept);
    CHECK(tr->rc == 1 && strcmp(held->text, "c") == 0);
    /* A text held on its own keeps the tree too; appending to it copies. */
    text = (const char *)vorn_retain(vorn_bush_text(held));
    CHECK(tr->rc == 2 && VORN_HDR(text)->count == 1);
    vorn_release(held);
    text = vorn_str_append(text, "d");
    CHECK(strcmp(text, "cd") == 0 && !(VORN_HDR(text)->flags & VORN_IN_TREE));
    vorn_release(text);
    src = vorn_str_from("xyz", 3);
    tr = vorn_bush_tree_new(src);
    vorn_release(src);
    root = vorn_bush_new(tr, "TOP", 0, 3, NULL, 0);
    text = (const char *)vorn_retain(vorn_bush_text(root));
    vorn_release(root);
    CHECK(tr->rc == 1 && strcmp(text, "xyz") == 0);
    vorn_release(text);
    /* Nodes made after a mark, filling several blocks, are given back. */
    src = vorn_str_from("xy", 2);
    tr = vorn_bush_tree_new(src);
    vorn_release(src);
    caps[0] = vorn_bush_new(tr, "x", 0, 1, NULL, 0);
    vorn_bush_mark(tr, &mark);
    top = tr->top;
    for (i = 0; i < 1000; i++) {
        caps[1] = vorn_bush_new(tr, "y", 1, 2, caps, 1);
    }
    CHECK(tr->block != mark.block && strcmp(vorn_bush_text(caps[1]->caps[0]), "x") == 0);
    vorn_bush_undo(tr, &mark);
    CHECK(tr->block == mark.block && tr->top == top);
    caps[1] = vorn_bush_new(tr, "y", 1, 2, NULL, 0);
    CHECK((char *)VORN_HDR(caps[1]) == top);
    root = vorn_bush_new(tr, "TOP", 0, 2, caps, 2);
    CHECK(strcmp(vorn_bush_text(root), "xy") == 0 && root->caps[0]->text != NULL);
    vorn_release(root);
    /* A chain deeper than the stack would take recursively goes at once. */
    src = vorn_str_from("e", 1);
    tr = vorn_bush_tree_new(src);
    root = vorn_bush_new(tr, "e", 0, 0, NULL, 0);
    for (i = 0; i < depth; i++) {
        leafs[0] = root;
        root = vorn_bush_new(tr, "n", 0, 1, leafs, 1);
    }
    vorn_release(src);
    CHECK(VORN_HDR(tr->src)->rc == 1 && tr->rc == 1);
    vorn_release(root);
}

/* A set of the bytes in chars, for an item of a byte-matched atom. */
static vorn_peg_item_t byte_item(const char *chars, int64_t min, int64_t max) {
    vorn_peg_item_t it;
    memset(&it, 0, sizeof it);
    for (; *chars; chars++) {
        it.set[(unsigned char)*chars >> 5] |= 1u << ((unsigned char)*chars & 31);
    }
    it.min = min;
    it.max = max;
    return it;
}

/* Byte-matched atoms: greedy runs, counts, failure, and -2 (the regex
 * decides) at a byte past ASCII wherever a run could go on through it. */
static void test_peg_items(void) {
    vorn_peg_item_t ident[2], opt[2];
    struct {
        const char *text;
        int64_t pos, ident, opt;
    } cases[] = {
        {"ab1 c", 0, 3, -1}, /* [abcxyz][abcxyz0-9]*; x?[0-9]+ */
        {"ab1 c", 3, -1, -1},
        {"1x", 0, -1, 1},
        {"x12y", 0, 4, 3},
        {"x", 0, 1, -1},
        {"a\xc3\xa9", 0, -2, -1}, /* the run reaches a byte past ASCII */
        {"\xc3\xa9", 0, -2, -2},
        {"7\xc3\xa9", 0, -1, -2},
        {"", 0, -1, -1},
        {"12x\xc3\xa9" "ab\xc3\xa9" "c", 0, -1, 2},
        {"a\xc3\xa9", 1, -2, -2},
    };
    size_t i;
    ident[0] = byte_item("abcxyz", 1, 1);
    ident[1] = byte_item("abcxyz0123456789", 0, -1);
    opt[0] = byte_item("x", 0, 1);
    opt[1] = byte_item("0123456789", 1, -1);
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        vorn_peg_in_t in;
        in.s = cases[i].text;
        in.len = (int64_t)strlen(cases[i].text);
        CHECK(vorn_peg_items(ident, 2, &in, cases[i].pos) == cases[i].ident);
        CHECK(vorn_peg_items(opt, 2, &in, cases[i].pos) == cases[i].opt);
    }
    /* One item read through its table answers as the item does, at every
     * position of every text. */
    {
        vorn_peg_item_t one[4];
        unsigned char tab[4][128];
        size_t j;
        int64_t pos;
        int b;
        one[0] = byte_item("0123456789", 1, -1);
        one[1] = byte_item("abc", 0, -1);
        one[2] = byte_item("x", 0, 1);
        one[3] = byte_item("ab", 1, 1);
        for (j = 0; j < 4; j++) {
            for (b = 0; b < 128; b++) {
                tab[j][b] = (unsigned char)((one[j].set[b >> 5] >> (b & 31)) & 1);
            }
        }
        for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
            vorn_peg_in_t in;
            in.s = cases[i].text;
            in.len = (int64_t)strlen(cases[i].text);
            for (pos = 0; pos <= in.len; pos++) {
                for (j = 0; j < 4; j++) {
                    CHECK(vorn_peg_run(tab[j], one[j].min, one[j].max, &in, pos) ==
                          vorn_peg_items(&one[j], 1, &in, pos));
                }
            }
        }
    }
}

/* Parses through a production function: the whole text or nothing. */
static int64_t peg_ab(const vorn_peg_in_t *in, int64_t pos, vorn_bush_t **out) {
    int64_t p = vorn_peg_lit(in, pos, "ab", 2);
    if (p < 0) {
        return -1;
    }
    *out = vorn_bush_new(in->tree, "TOP", pos, p, NULL, 0);
    return p;
}

static void test_peg_parse(void) {
    const char *ab = vorn_str_from("ab", 2);
    const char *abc = vorn_str_from("abc", 3);
    vorn_bush_t *t;
    CHECK(vorn_peg_parse(peg_ab, abc) == NULL); /* text left over */
    CHECK(VORN_HDR(abc)->rc == 1);              /* and its tree is gone */
    t = vorn_peg_parse(peg_ab, ab);
    CHECK(t != NULL && t->at == ab && t->len == 2);
    vorn_release(abc);
    vorn_release(ab); /* the tree holds its own reference */
    CHECK(strcmp(vorn_bush_text(t), "ab") == 0);
    CHECK(memcmp(t->at, "ab", 3) == 0);
    vorn_release(t);
}

/* A tree of one parse of text: TOP over [from, to) with the leaves named
 * in names (n of them) over the texts in texts, which follow text in the
 * parsed text. */
static vorn_bush_t *tree_at(const char *text, int64_t from, int64_t to, const char *const *names,
                            const char *const *texts, int n) {
    char buf[64];
    size_t len = strlen(text);
    const char *s;
    vorn_bush_tree_t *tr;
    vorn_bush_t *caps[3];
    int i;
    memcpy(buf, text, len);
    for (i = 0; i < n; i++) {
        memcpy(buf + len, texts[i], strlen(texts[i]));
        len += strlen(texts[i]);
    }
    s = vorn_str_from(buf, len);
    tr = vorn_bush_tree_new(s);
    vorn_release(s);
    len = strlen(text);
    for (i = 0; i < n; i++) {
        caps[i] = vorn_bush_new(tr, names[i], (int64_t)len, (int64_t)(len + strlen(texts[i])), NULL, 0);
        len += strlen(texts[i]);
    }
    return vorn_bush_new(tr, n > 0 ? "TOP" : names[0], from, to, caps, n);
}

static vorn_bush_t *leaf(const char *name, const char *text) {
    const char *names[1];
    names[0] = name;
    return tree_at(text, 0, (int64_t)strlen(text), names, NULL, 0);
}

/* A tree with children named n1, n2, n3 over texts t1, t2, t3 under TOP. */
static vorn_bush_t *tree_of(const char *n1, const char *t1, const char *n2, const char *t2, const char *n3,
                            const char *t3) {
    const char *names[3];
    const char *texts[3];
    names[0] = n1, names[1] = n2, names[2] = n3;
    texts[0] = t1, texts[1] = t2, texts[2] = t3;
    return tree_at("xyz", 0, 3, names, texts, 3);
}

static vorn_bush_t *tree(const char *a1, const char *b1, const char *a2) {
    return tree_of("a", a1, "b", b1, "a", a2);
}

/* Equality by content: children compared production by production, so the
 * order between productions does not count, the order within one does. */
static void test_bush_eq(void) {
    vorn_bush_t *t = tree("x", "y", "z");
    vorn_bush_t *all[12];
    int i, n = 0;
    all[n++] = tree("x", "y", "z");
    CHECK(vorn_bush_eq(t, all[0]) && vorn_bush_eq(t, t));
    all[n++] = tree("z", "y", "x");
    all[n++] = tree("x", "q", "z");
    all[n++] = tree("x", "y", "zz");
    for (i = 1; i < n; i++) {
        CHECK(!vorn_bush_eq(t, all[i]));
    }
    all[n] = tree_of("b", "y", "a", "x", "a", "z");
    CHECK(vorn_bush_eq(t, all[n]) && vorn_bush_eq(all[n], t));
    all[++n] = tree_of("a", "z", "b", "y", "a", "x");
    CHECK(!vorn_bush_eq(t, all[n]) && !vorn_bush_eq(all[n], t));
    /* Texts at other places of other parsed texts. */
    {
        const char *names[3] = {"a", "b", "a"};
        const char *texts[3] = {"x", "y", "z"};
        all[++n] = tree_at("wwxyzw", 2, 5, names, texts, 3);
        CHECK(vorn_bush_eq(t, all[n]) && vorn_bush_eq(all[n], t));
        all[++n] = tree_at("wwxyzw", 1, 4, names, texts, 3);
        CHECK(!vorn_bush_eq(t, all[n]));
    }
    all[++n] = leaf("TOP", "xyz");
    CHECK(!vorn_bush_eq(t, all[n]));
    all[++n] = leaf("a", "y");
    CHECK(!vorn_bush_eq(t->caps[0], all[n]));
    all[++n] = leaf("b", "x");
    CHECK(!vorn_bush_eq(t->caps[0], all[n]));
    for (i = 0; i <= n; i++) {
        vorn_release(all[i]);
    }
    vorn_release(t);
}

static void peg_nest_child(const void *arg) {
    int64_t i, n = *(const int64_t *)arg;
    for (i = 0; i < n; i++) {
        VORN_PEG_ENTER();
    }
    printf("%lld", (long long)vorn_peg_depth);
    exit(0);
}

/* Nested production calls end with a panic past the interpreter's limit. */
static void test_peg_depth(void) {
    int64_t deep = VORN_PEG_MAX_DEPTH + 1;
    char here;
    vorn_peg_stack_room = vorn_peg_room();
    vorn_peg_stack_base = (uintptr_t)&here;
    VORN_PEG_ENTER();
    VORN_PEG_ENTER();
    vorn_peg_depth--;
    CHECK(vorn_peg_depth == 1);
    vorn_peg_depth--;
    CHECK(vorn_peg_depth == 0);
    CHECK_PANICS(peg_nest_child, &deep, "grammar depth limit exceeded (100000 nested productions)");
}

/* Boxes stay chained from one root, newest first, so none is lost. */
static void test_enum_boxes(void) {
    int64_t *a = (int64_t *)vorn_box_alloc(sizeof(int64_t));
    int64_t *b = (int64_t *)vorn_box_alloc(3 * sizeof(int64_t));
    *a = 7;
    b[0] = 1;
    b[2] = 3;
    CHECK(*a == 7 && b[2] == 3);
    CHECK((void **)vorn_box_root + 1 == (void *)b);
    CHECK(*(void **)vorn_box_root == (void *)((void **)a - 1));
    CHECK(((uintptr_t)b % sizeof(int64_t)) == 0);
}

/* A value nested past the limit ends the program with the interpreter's
 * error; the deeper of two depths is kept. */
static void run_nest_exceeded(const void *arg) {
    (void)arg;
    vorn_print("before");
    vorn_nest_exceeded();
}

static void test_value_nesting(void) {
    child_result_t r;
    CHECK(vorn_nest_of(3, 5) == 5 && vorn_nest_of(5, 3) == 5 && vorn_nest_of(0, 0) == 0);
    r = run_child(run_nest_exceeded, NULL);
    CHECK(r.status == 1 && strcmp(r.out, "before\n") == 0);
    CHECK(strcmp(r.err, "runtime error: value nested too deeply (limit 100000 levels)\n") == 0);
}

int main(void) {
    test_arithmetic();
    test_enum_boxes();
    test_value_nesting();
    test_panic_flushes();
    test_runtime_error();
    test_int_bool_text();
    test_float_text();
    test_float_pow();
    test_arr_renew();
    test_concat_split_lines();
    test_trim_and_case();
    test_parse_int();
    test_map_order();
    test_collection_eq();
    test_map_in_place();
    test_map_in_place_counts();
    test_map_index_any_holder();
    test_list_order();
    test_counting();
    test_append();
    test_call_depth();
    test_output_failures();
    test_match_eq();
    test_match_and_grammar();
    test_bush_eq();
    test_bush_nodes();
    test_bush_owned();
    test_peg_parse();
    test_peg_items();
    test_peg_depth();
    return report("prelude_test");
}
