/* The regex engine's C twin compiled on its own as C99: compile errors with
 * their positions and messages, the matching of every construct, spliced
 * compiles, the find interface's snapping and stepping, lenient UTF-8, the
 * capture, nesting and program-size limits, program layouts, and every
 * allocation failing in turn (each must come back as an error or no match,
 * and nothing may leak). Built plain and with the sanitizers. */
#include <stdarg.h>
#include <stddef.h>

/* Counting allocator that can be told to fail the n-th allocation. */
static long test_live;     /* blocks allocated and not yet freed */
static long test_allocs;   /* allocations so far */
/* Index, from 0, of the allocation call to refuse. The counter starts at 0 and rises, so -1 equals
   none of its values and turns the failing off. */
static long test_fail_at = -1;

/* These prototypes stand ahead of the engine texts because the macros below expand to calls inside
   them. The bodies follow later, as only stdarg.h and stddef.h are included up to here and malloc
   is not yet declared. */
static void *test_malloc(size_t n);
static void *test_realloc(void *p, size_t n);
static void test_free(void *p);
#define VORN_RE_MALLOC(n) test_malloc(n)
#define VORN_RE_REALLOC(p, n) test_realloc((p), (n))
#define VORN_RE_FREE(p) test_free(p)

#include "regex/c/vorn_regex_test_prelude.h"
#include "regex/c/vorn_unicode_tables.c"
#include "regex/c/vorn_regex.c"
#include "regex/c/vorn_regex_compile.c"

/* Compares the counter before raising it, so test_fail_at 0 refuses the first call and 2 the
   third. The refused call counts too, which moves the counter past the index: a single call fails
   and the ones after it go through. */
static void *test_malloc(size_t n) {
    void *p;
    if (test_allocs++ == test_fail_at) {
        return NULL;
    }
    p = malloc(n);
    if (p != NULL) {
        test_live++;
    }
    return p;
}

/* Shares the counter with test_malloc, so a failing index can fall on either. A refused call
   leaves the old block valid and still counted as live, for the engine to release. */
static void *test_realloc(void *p, size_t n) {
    void *q;
    if (test_allocs++ == test_fail_at) {
        return NULL;
    }
    q = realloc(p, n);
    /* Only a NULL p makes realloc add a block; otherwise one block takes the place of another and
       test_live must stay as it is. */
    if (q != NULL && p == NULL) {
        test_live++;
    }
    return q;
}

static void test_free(void *p) {
    /* Freeing NULL is allowed and gives back no block, so counting it would drive test_live below
       the true number and could hide a leak. */
    if (p != NULL) {
        test_live--;
    }
    free(p);
}

static int failed;
static int passed;

/* Records a failure and returns, so the caller decides whether the test can go on. The line comes
   from __LINE__ at the call, which for CHECK is the place where the macro is used. */
static void fail(int line, const char *fmt, ...) {
    va_list ap;
    failed++;
    fprintf(stderr, "regex_twin_test.c:%d: ", line);
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
}

/* The do-while makes the macro one statement, usable with a semicolon in an unbraced if. A failed
   condition does not leave the test, which is why conditions that read r.prog in test_layout put
   r.ok in front. */
#define CHECK(cond)                                  \
    do {                                             \
        if (cond) {                                  \
            passed++;                                \
        } else {                                     \
            fail(__LINE__, "failed: %s", #cond);     \
        }                                            \
    } while (0)

/* Spans as "[0,1)[-1,-1)", or "none". */
static void format_match(const vorn_regex_match_t *m, char *buf, size_t cap) {
    size_t n = 0;
    int32_t i;
    buf[0] = '\0';
    if (!m->matched) {
        snprintf(buf, cap, "none");
        return;
    }
    /* snprintf returns the length it wanted to write, so n can pass cap when the text is cut.
       Testing n < cap first keeps cap - n, an unsigned value, from wrapping to a huge size. */
    for (i = 0; i < m->span_count && n < cap; i++) {
        n += (size_t)snprintf(buf + n, cap - n, "[%d,%d)", (int)m->spans[i][0], (int)m->spans[i][1]);
    }
}

/* ---- Compile errors ---------------------------------------------------------- */

typedef struct {
    const char *pattern;
    /* Offset from 0 of the reported place. That can be where a construct opens: x[^] wants 1, the
       bracket, not the end of the pattern. */
    int32_t pos;
    const char *msg;
} error_case;

/* Patterns are C strings, so "\\b+" is three characters and its offset 2 is the plus. Characters
   skipped under (?x) still count: in (?x)a <{ the space stands at 5 and the splice marker at 6. */
static const error_case error_cases[] = {
    {"a)", 1, "unexpected )"},
    {"(a", 0, "missing closing )"},
    {"*a", 0, "missing argument to repetition operator"},
    {"^*", 1, "missing argument to repetition operator"},
    {"\\b+", 2, "missing argument to repetition operator"},
    {"{2}", 0, "missing argument to repetition operator"},
    {"(?i)*", 4, "missing argument to repetition operator"},
    {"a**", 2, "bad repetition operator"},
    {"a*?+", 3, "bad repetition operator"},
    {"a+{2}", 2, "bad repetition operator"},
    {"a{2,1}", 1, "invalid repetition count"},
    {"a{3000000000,2}", 1, "invalid repetition count"},
    {"(?", 0, "invalid group syntax"},
    {"(?)", 0, "invalid group syntax"},
    {"(?Q)", 0, "invalid group syntax"},
    {"(?Px)", 0, "invalid named group syntax"},
    {"(?-)", 3, "invalid flag group"},
    {"(?i--m)", 4, "invalid flag group"},
    {"(?U)", 2, "the (?U) flag is not supported in v0"},
    {"(?iq)", 3, "invalid flag in group"},
    {"(?i", 0, "missing closing )"},
    {"(?<n", 0, "missing closing > in named group"},
    {"(?<n)", 0, "missing closing > in named group"},
    {"(?<a-b>x)", 4, "invalid character in capture name"},
    {"(?<>x)", 0, "empty capture name"},
    {"(?<1a>x)", 3, "capture name must not start with a digit"},
    {"(?<n>a)(?<n>b)", 7, "duplicate capture name \"n\""},
    {"(?P<n>a)(?P<n>b)", 8, "duplicate capture name \"n\""},
    {"(?<=a+)", 0, "lookbehind requires bounded width"},
    {"(?<!\\X)", 0, "lookbehind requires bounded width"},
    {"(a)(?<=\\1)", 3, "lookbehind requires bounded width"},
    {"\\", 0, "trailing backslash"},
    {"ab\\", 2, "trailing backslash"},
    {"(a)\\2", 3, "invalid backreference"},
    {"\\1(a)", 0, "invalid backreference"},
    {"\\kx", 0, "invalid named backreference syntax"},
    {"\\k<x", 0, "missing closing > in named backreference"},
    {"\\k<>", 0, "empty capture name"},
    {"\\k<x>", 0, "unknown capture name \"x\""},
    {"(?<y>a)\\k<x>", 7, "unknown capture name \"x\""},
    {"\\k<a.b>", 4, "invalid character in capture name"},
    {"\\q", 0, "invalid escape sequence \\q"},
    {"x\\E", 1, "invalid escape sequence \\E"},
    {"\\xZZ", 1, "invalid hexadecimal escape"},
    {"\\x4", 1, "invalid hexadecimal escape"},
    {"\\x{110000}", 3, "invalid hexadecimal escape"},
    {"\\x{}", 3, "invalid hexadecimal escape"},
    {"\\x{12", 5, "invalid hexadecimal escape"},
    {"\\x{1g}", 4, "invalid hexadecimal escape"},
    {"\\x{FFFFFFFFFFFFFFFFFFFF}", 3, "invalid hexadecimal escape"},
    {"[a", 0, "missing closing ]"},
    {"[]", 0, "missing closing ]"},
    {"x[^]", 1, "missing closing ]"},
    {"[z-a]", 0, "invalid character class range"},
    {"[a-\\d]", 3, "invalid character class range"},
    {"[a-\\p{L}]", 0, "invalid character class range"},
    {"[\\A]", 1, "invalid escape sequence \\A"},
    {"[\\k]", 1, "invalid escape sequence \\k"},
    {"[a-\\q]", 3, "invalid escape sequence \\q"},
    {"[[:alpha]", 0, "invalid POSIX character class"},
    {"[[:alpha:", 0, "invalid POSIX character class"},
    {"x[[:a]:]]", 1, "invalid POSIX character class"},
    {"[[:foo:]]", 3, "unknown POSIX class"},
    {"[[:Alpha:]]", 3, "unknown POSIX class"},
    {"[[:^foo:]]", 4, "unknown POSIX class"},
    {"\\pL", 0, "invalid Unicode property syntax"},
    {"\\p{L", 0, "missing closing } in Unicode property"},
    {"\\p{L\n}", 0, "missing closing } in Unicode property"},
    {"\\p{}", 0, "empty Unicode property"},
    {"\\p{foo bar}", 0, "unknown Unicode property \"foo bar\""},
    {"\\p{scx=Greek}", 0, "unknown Unicode property \"scx=Greek\""},
    {"\\p{gc=Lu}", 0, "unknown Unicode property \"gc=Lu\""},
    {"\\p{Script=Lu}", 0, "unknown Unicode property \"Script=Lu\""},
    {"\\p{Any}", 0, "unknown Unicode property \"Any\""},
    {"\\p{IsGreek}", 0, "unknown Unicode property \"IsGreek\""},
    {"\\p{\xc3\xa9\"}", 0, "unknown Unicode property \"\xc3\xa9\"\""},
    {"x\\P{RGI_Emoji}", 1, "cannot negate string property \\p{RGI_Emoji}"},
    {"[\\P{rgi emoji}]", 1, "cannot negate string property \\p{RGI_Emoji}"},
    {"a<{b", 1, "regex splicing requires host-provided parts"},
    {"<{", 0, "regex splicing requires host-provided parts"},
    {"(?x)a <{", 6, "regex splicing requires host-provided parts"},
    {"(?<=\\p{RGI_Emoji})", 0, "lookbehind requires bounded width"},
    {"(?<=\\X)", 0, "lookbehind requires bounded width"},
    {"(?x)(?< n>a)", 7, "invalid character in capture name"},
};

static void test_errors(void) {
    size_t i;
    for (i = 0; i < sizeof error_cases / sizeof error_cases[0]; i++) {
        const error_case *c = &error_cases[i];
        vorn_regex_compile_result_t r = vorn_regex_compile(c->pattern);
        if (r.ok || r.prog != NULL || r.pos != c->pos || strcmp(r.msg, c->msg) != 0) {
            fail(__LINE__, "compile %s: ok %d, at %d \"%s\"; want at %d \"%s\"", c->pattern, r.ok, (int)r.pos,
                 r.msg, (int)c->pos, c->msg);
        } else {
            passed++;
        }
        /* Does nothing for the NULL of an expected failure; if a pattern compiled against
           expectation, it releases the program so that the leak check in main stays meaningful. */
        vorn_regex_program_free(r.prog);
    }
}

/* Messages are cut to 159 bytes; an unknown property's name is quoted raw. */
static void test_long_messages(void) {
    char pattern[220];
    vorn_regex_compile_result_t r;
    memset(pattern, 'x', sizeof pattern);
    memcpy(pattern, "\\p{", 3);
    /* Leaves 200 x between the braces. The full message would take 26 + 200 + 1 = 227 bytes, so
       the limit is certain to cut it. */
    pattern[203] = '}';
    pattern[204] = '\0';
    r = vorn_regex_compile(pattern);
    CHECK(!r.ok && strlen(r.msg) == 159 && strncmp(r.msg, "unknown Unicode property \"xxx", 29) == 0);
    memcpy(pattern, "\\k<", 3);
    memset(pattern + 3, 'm', 200);
    /* Overwrites the old brace at 203 and ends the string at 204 again. This message would be 22 +
       200 + 1 = 223 bytes long. */
    strcpy(pattern + 203, ">");
    r = vorn_regex_compile(pattern);
    CHECK(!r.ok && r.pos == 0 && strlen(r.msg) == 159 && strncmp(r.msg, "unknown capture name \"mmm", 25) == 0);
}

/* ---- Matching ------------------------------------------------------------------ */

typedef struct {
    const char *pattern;
    const char *subject;
    /* Text as format_match writes it: the whole match, then the groups in order, with [-1,-1) for
       a group that took no part. */
    const char *want;
} match_case;

/* Offsets count bytes, so the two-byte letter at the end of caf gives [3,5). A repeated group
   reports its last turn: (a|b)*c on abac gives [2,3) for group 1. Some subjects are split into
   adjacent literals because a hex escape would otherwise swallow a following hex digit, as in \xac
   followed by c. */
static const match_case match_cases[] = {
    /* literals, alternation, leftmost-first */
    {"", "", "[0,0)"},
    {"abc", "xxabcx", "[2,5)"},
    {"a|b|c", "c", "[0,1)"},
    {"a|ab", "ab", "[0,1)"},
    {"ab|a", "ab", "[0,2)"},
    {"a|", "b", "[0,0)"},
    {"x", "", "none"},
    {"\xc3\xa9", "caf\xc3\xa9", "[3,5)"},
    /* quantifiers */
    {"a*", "baaa", "[0,0)"},
    {"a+", "baaa", "[1,4)"},
    {"a*?b", "aab", "[0,3)"},
    {"a+?", "aaa", "[0,1)"},
    {"a??b", "ab", "[0,2)"},
    {"a{2}", "aaa", "[0,2)"},
    {"a{2,}", "aaaa", "[0,4)"},
    {"a{2,3}", "aaaa", "[0,3)"},
    {"a{2,3}?", "aaaa", "[0,2)"},
    {"a{0}b", "ab", "[1,2)"},
    {"a{,3}", "a{,3}", "[0,5)"},
    {"a{x}", "a{x}", "[0,4)"},
    {"a{99999999999999999999}", "a{99999999999999999999}", "[0,23)"},
    {"(a){2}", "aa", "[0,2)[1,2)"},
    {"(a|b)*c", "abac", "[0,4)[2,3)"},
    {"(a*)*", "b", "[0,0)[-1,-1)"},
    {"(a*)+", "b", "[0,0)[0,0)"},
    {"(a|b)*?c", "abc", "[0,3)[1,2)"},
    {"(?:(?=a)a){2}", "aa", "[0,2)"},
    /* possessive and atomic */
    {"(?>a*)a", "aaa", "none"},
    {"a*+a", "aaa", "none"},
    {"a++b", "aab", "[0,3)"},
    {"(?>a|ab)c", "abc", "none"},
    {"(?>ab|a)c", "abc", "[0,3)"},
    {"(?>(a+))b", "aab", "[0,3)[0,2)"},
    /* groups */
    {"(a)|b", "b", "[0,1)[-1,-1)"},
    {"(x)(?:y)(?<n>z)", "xyz", "[0,3)[0,1)[2,3)"},
    {"(a)(b)?", "a", "[0,1)[0,1)[-1,-1)"},
    /* backreferences */
    {"(a)\\1", "aa", "[0,2)[0,1)"},
    {"(a)\\1", "aA", "none"},
    {"(?i)(a)\\1", "aA", "[0,2)[0,1)"},
    {"(?i)(k)\\1", "k\xe2\x84\xaa", "[0,4)[0,1)"},
    {"(a)?b\\1", "b", "none"},
    {"(a\\1)", "aa", "none"},
    {"(?<x>a)\\k<x>", "aa", "[0,2)[0,1)"},
    {"(a)\\10", "aa0", "[0,3)[0,1)"},
    /* anchors */
    {"a$", "a\n", "none"},
    {"a\\Z", "a\n", "[0,1)"},
    {"(?m)a$", "a\n", "[0,1)"},
    {"(?m)^b", "a\nb", "[2,3)"},
    {"^b", "a\nb", "none"},
    {"\\Aa", "ba", "none"},
    {"a\\z", "a\n", "none"},
    {"\\bfoo\\b", "a foo.", "[2,5)"},
    {"\\Boo", "foo", "[1,3)"},
    {"\\b\xc3\xa9", "x \xc3\xa9", "[2,4)"},
    {"(?a)\\b\xc3\xa9", "x \xc3\xa9", "none"},
    {"(?a)\\b\xc3\xa9", "x\xc3\xa9", "[1,3)"},
    {"(?a)\\B", "\xc3\xa9\xc3\xa9", "[0,0)"},
    /* dot */
    {".", "\n", "none"},
    {"(?s).", "\n", "[0,1)"},
    {"a.c", "a\xe2\x82\xac" "c", "[0,5)"},
    /* classes */
    {"[]a]+", "a]a", "[0,3)"},
    {"[^]a]", "a]b", "[2,3)"},
    {"[a-]+", "a-a", "[0,3)"},
    {"[a-b-c]+", "ab-c", "[0,4)"},
    {"[[a]+", "[a", "[0,2)"},
    {"[\\d-z]+", "1-z", "[0,3)"},
    {"[\\b]", "\b", "[0,1)"},
    {"[\\1]", "1", "[0,1)"},
    {"[\\x41-\\x43]+", "ABCD", "[0,3)"},
    {"(?x)[ a]+", " a", "[0,2)"},
    {"(?x) a b # note\n c", "abc", "[0,3)"},
    {"(?i)[^k]", "kK\xe2\x84\xaax", "[5,6)"},
    {"(?i)[a-c]+", "ABCd", "[0,3)"},
    {"(?i)[^\\W\\d]+", "a1", "[0,1)"},
    {"[[:^digit:]]+", "ab1", "[0,2)"},
    {"[^[:digit:]]+", "ab1", "[0,2)"},
    {"[[:^word:]]", "_a!", "[2,3)"},
    {"[^[:^alpha:]]+", "1ab2", "[1,3)"},
    {"[[:alpha:][:^digit:]]+", "a!1", "[0,2)"},
    {"[[:space:]]", "\v ", "[1,2)"},
    {"(?a)\\s", "\v", "[0,1)"},
    {"[[:punct:]]+", "a!@[`{~b", "[1,7)"},
    {"[\\W\\d]+", "a\xd9\xa3!b", "[1,4)"},
    {"\\d+", "x\xd9\xa3" "1", "[1,4)"},
    {"(?a)\\d+", "x\xd9\xa3" "1", "[3,4)"},
    {"\\w+", "\xc3\xa9t\xc3\xa9!", "[0,5)"},
    {"(?a)\\w+", "\xc3\xa9t\xc3\xa9!", "[2,3)"},
    {"(?i)\\w", "K", "[0,1)"},
    {"(?i)\\p{Lu}", "k", "none"},
    {"\\p{Greek}+", "a\xce\xb1\xce\xb2", "[1,5)"},
    {"\\p{sc = greek}", "\xce\xb1", "[0,2)"},
    {"\\p{S-C=GREEK}", "\xce\xb1", "[0,2)"},
    {"\\p{ GREEK }", "\xce\xb1", "[0,2)"},
    {"\\p{lu}", "aB", "[1,2)"},
    {"\\p{white space}", "a ", "[1,2)"},
    {"\\p{Extended-Pictographic}", "\xe2\x9d\xa4", "[0,3)"},
    {"\\p{\xc4\xb0nherited}", "\xcc\x81", "[0,2)"},
    {"\\P{L}", "ab1", "[2,3)"},
    {"[\\P{Nd}]", "1a", "[1,2)"},
    {"[\\p{RGI_Emoji}]", "\xf0\x9f\x98\x80", "none"},
    {"[^\\p{RGI_Emoji}]", "a", "[0,1)"},
    {"[\\p{Greek}\\d]+", "\xce\xb1" "1", "[0,3)"},
    /* case folding of literals */
    {"(?i)k", "\xe2\x84\xaa", "[0,3)"},
    {"(?i)s", "\xc5\xbf", "[0,2)"},
    {"(?i)\xc2\xb5", "\xce\xbc", "[0,2)"},
    {"(a(?i)b)c", "aBc", "[0,3)[0,2)"},
    {"(a(?i)b)c", "aBC", "none"},
    {"(?i)a|b", "B", "[0,1)"},
    {"a(?i)b|c", "C", "[0,1)"},
    {"(?i:a)b", "Ab", "[0,2)"},
    {"(?i:a)b", "AB", "none"},
    {"(?i-i)a", "A", "none"},
    {"(?-:x)", "x", "[0,1)"},
    /* look-around */
    {"(?<=ab)c", "abc", "[2,3)"},
    {"(?<=a|bc)d", "bcd", "[2,3)"},
    {"(?<!a)b", "ab", "none"},
    {"(?<!a)b", "cb", "[1,2)"},
    {"(?=(a))a", "a", "[0,1)[0,1)"},
    {"(?!(a))b", "b", "[0,1)[-1,-1)"},
    {"(?<=a(?=bc))b", "abc", "[1,2)"},
    {"(?<=(a))b", "ab", "[1,2)[0,1)"},
    {"(?<=\xc3\xa9)x", "\xc3\xa9x", "[2,3)"},
    {"(?<=^a{0,3})b", "aab", "[2,3)"},
    {"x(?=y)", "xzxy", "[2,3)"},
    {"(?<=\\b)a", "a", "[0,1)"},
    /* grapheme clusters and emoji */
    {"\\X", "\r\n", "[0,2)"},
    {"\\X", "e\xcc\x81", "[0,3)"},
    {"\\X\\X", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", "[0,16)"},
    {"^\\X$", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", "none"},
    {"^\\X$", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", "[0,18)"},
    {"\\X", "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8", "[0,9)"},
    {"\\p{RGI_Emoji}", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "[0,8)"},
    {"\\p{RGI_Emoji}", "\xe2\x9d\xa4", "none"},
    {"\\p{RGI_Emoji}", "\xe2\x9d\xa4\xef\xb8\x8f", "[0,6)"},
    {"\\p{rgi_emoji}+", "#\xef\xb8\x8f\xe2\x83\xa3" "a", "[0,7)"},
    /* lenient UTF-8: invalid bytes read as code points of their own value */
    {"\\x{e8}", "\xc3\x28", "[0,2)"},
    {"\\x{ff}", "\xff", "[0,1)"},
    {".", "\xff", "[0,1)"},
    {"^.$", "\xe0\x80", "none"},
    {"^..$", "\xe0\x80", "[0,2)"},
    {"\\x{D800}", "\xed\xa0\x80", "[0,3)"},
    {"\xc3\xa9", "\xc3\xa9", "[0,2)"},
    /* start positions skipped by first byte: overlong forms still read */
    {"a", "\xc1\xa1", "[0,2)"},
    {"(?i)e", "x\xc1\xa5", "[1,3)"},
    {"[^a]", "aaa\xc3\xa9", "[3,5)"},
    {"(?:x|(?=y)z|\\d)+", "--7x", "[2,4)"},
    {"(?:b|c)*d", "aaad", "[3,4)"},
    {"\\p{RGI_Emoji}", "ab#\xef\xb8\x8f\xe2\x83\xa3", "[2,9)"},
    {".", "\n\nb", "[2,3)"},
    {"q", "abc", "none"},
    /* splice markers are literals in a plain pattern */
    {"\xee\x80\x80", "\xee\x80\x80", "[0,3)"},
    /* escaped and ordinary punctuation */
    {"a\\<{", "a<{", "[0,3)"},
    {"a<b", "a<b", "[0,3)"},
    {"\\0", "", "none"},
    {"\\.\\*\\#", ".*#", "[0,3)"},
    {"(?x)a\\ b", "a b", "[0,3)"},
    {"(?x)[#]", "#", "[0,1)"},
    {"(?x)a {2}", "aa", "[0,2)"},
    {"(?x)a { 2}", "a{2}", "[0,4)"},
};

/* Compiles pattern and checks what vorn_regex_find gives on subject from 0;
 * shown names the subject in a failure. */
static void check_find(const char *pattern, const char *subject, const char *shown, const char *want) {
    char got[512];
    vorn_regex_compile_result_t r = vorn_regex_compile(pattern);
    vorn_regex_match_t m;
    if (!r.ok) {
        fail(__LINE__, "compile %s: at %d \"%s\"", pattern, (int)r.pos, r.msg);
        return;
    }
    m = vorn_regex_find(r.prog, subject, 0);
    format_match(&m, got, sizeof got);
    if (strcmp(got, want) != 0) {
        fail(__LINE__, "find %s in %s: %s, want %s", pattern, shown, got, want);
    } else {
        passed++;
    }
    vorn_regex_program_free(r.prog);
}

static void test_matching(void) {
    size_t i;
    for (i = 0; i < sizeof match_cases / sizeof match_cases[0]; i++) {
        check_find(match_cases[i].pattern, match_cases[i].subject, match_cases[i].subject, match_cases[i].want);
    }
}

/* ---- The find interface --------------------------------------------------------- */

static vorn_regex_program_t *must_compile(const char *pattern) {
    vorn_regex_compile_result_t r = vorn_regex_compile(pattern);
    if (!r.ok) {
        fail(__LINE__, "compile %s: at %d \"%s\"", pattern, (int)r.pos, r.msg);
    }
    /* NULL after a failed compile. Callers may hand that on, as vorn_regex_find and
       vorn_regex_program_free are both called with NULL in test_find_interface. */
    return r.prog;
}

/* Gives the start (end 0) or the end (end 1) of the whole match. The -2 for no match equals no
   offset and also differs from the -1 of an unset group, so a comparison with an expected offset
   fails. */
static int32_t span0(vorn_regex_match_t m, int end) {
    return m.matched ? m.spans[0][end] : -2;
}

/* The find-all loop that generated code emits, as spans "[a,b)..." */
static void find_all(const vorn_regex_program_t *prog, const char *s, char *buf, size_t cap) {
    int32_t len = (int32_t)strlen(s);
    int32_t a = 0;
    /* No match has ended yet; -1 cannot equal a start, so an empty match at 0 is still reported. */
    int32_t prev_end = -1;
    size_t n = 0;
    buf[0] = '\0';
    /* Runs at a == len as well, because an empty match may stand at the very end of the subject. */
    while (a <= len) {
        vorn_regex_match_t m = vorn_regex_find(prog, s, a);
        int32_t c;
        int32_t d;
        if (!m.matched) {
            break;
        }
        c = m.spans[0][0];
        d = m.spans[0][1];
        /* An empty match at the search start is dropped when the previous match ended there. With
           a* on baaa the loop prints [0,0), steps to 1, prints [1,4), and then skips the empty
           match at 4, which touches the last one. */
        if (c == a && d == a) {
            if (c != prev_end) {
                n += (size_t)snprintf(buf + n, cap - n, "[%d,%d)", (int)c, (int)d);
            }
            /* An empty match does not move a, so the step has to be forced, by a whole code point.
               At the end vorn_regex_next_start would give len again and the loop would not finish;
               len + 1 ends it. */
            a = a < len ? vorn_regex_next_start(s, len, a) : len + 1;
        } else {
            n += (size_t)snprintf(buf + n, cap - n, "[%d,%d)", (int)c, (int)d);
            /* Also reached by an empty match further on; the next round finds it again at a, where
               prev_end keeps it from being printed twice. */
            a = d;
        }
        prev_end = d;
    }
}

static void test_find_interface(void) {
    vorn_regex_program_t *empty = must_compile("");
    vorn_regex_program_t *x = must_compile("x");
    vorn_regex_program_t *as = must_compile("a*");
    vorn_regex_match_t m;
    char buf[128];
    int32_t i;
    /* start positions snap into the subject and forward to a code point */
    CHECK(span0(vorn_regex_find(empty, "", 0), 0) == 0);
    /* Out-of-range starts are clamped: -5 becomes 0 and 99 becomes 3, the length of abc. Offset 1
       in the two-byte letter falls inside it and moves on to 2, in the anchored search too. */
    CHECK(span0(vorn_regex_find(empty, "abc", -5), 0) == 0);
    CHECK(span0(vorn_regex_find(empty, "abc", 99), 0) == 3);
    CHECK(span0(vorn_regex_find(empty, "\xc3\xa9x", 1), 0) == 2);
    CHECK(span0(vorn_regex_find_anchored(empty, "\xc3\xa9x", 1), 0) == 2);
    CHECK(!vorn_regex_find(x, "abc", 99).matched);
    CHECK(span0(vorn_regex_find(x, "xax", 1), 0) == 2);
    /* The anchored search tries one position and does not scan on, so x is missed from 0 and found
       from 1, ending at 2. */
    CHECK(!vorn_regex_find_anchored(x, "ax", 0).matched);
    CHECK(span0(vorn_regex_find_anchored(x, "ax", 1), 1) == 2);
    /* a failed search is all zero */
    m = vorn_regex_find(x, "abc", 0);
    CHECK(m.matched == 0 && m.span_count == 0 && m.spans[0][0] == 0 && m.spans[0][1] == 0);
    /* A NULL program or subject gives a plain no match. test_allocation_failures leans on this
       when it searches with the NULL of a failed compile. */
    m = vorn_regex_find(NULL, "abc", 0);
    CHECK(m.matched == 0 && m.span_count == 0);
    m = vorn_regex_find(x, NULL, 0);
    CHECK(m.matched == 0);
    /* unused spans stay zero */
    m = vorn_regex_find(x, "x", 0);
    /* Zeroed spans past span_count are what lets test_allocation_failures compare two whole
       records with memcmp. */
    CHECK(m.span_count == 1 && m.spans[1][0] == 0 && m.spans[63][1] == 0);
    /* the subject ends at its first NUL byte */
    CHECK(!vorn_regex_find(x, "ab\0x", 0).matched);
    /* stepping: one code point at a time, a lone byte as one */
    CHECK(vorn_regex_next_start("ab", 2, 2) == 2);
    CHECK(vorn_regex_next_start("ab", 2, 5) == 2);
    CHECK(vorn_regex_next_start("ab", 2, 0) == 1);
    CHECK(vorn_regex_next_start("\xc3\xa9", 2, 0) == 2);
    /* From the middle of a sequence, the stray byte counts as one: offset 1 leads to 2 even within
       a three-byte character. A sequence cut short also yields a step of one from its lead byte. */
    CHECK(vorn_regex_next_start("\xc3\xa9", 2, 1) == 2);
    CHECK(vorn_regex_next_start("\xe2\x82\xac", 3, 1) == 2);
    CHECK(vorn_regex_next_start("\xe2\x82", 2, 0) == 1);
    CHECK(vorn_regex_next_start("\xf0\x9f\x98\x80", 4, 0) == 4);
    CHECK(vorn_regex_next_start("\xff", 1, 0) == 1);
    /* every RGI sequence starts with a byte the start filter lets through */
    for (i = 0; i < vorn_rgi_emoji_count; i++) {
        if (!vorn_regex_rgi_first_byte((unsigned char)vorn_rgi_emoji_sequences[i][0])) {
            fail(__LINE__, "RGI sequence %d starts with byte %02x", (int)i,
                 (unsigned char)vorn_rgi_emoji_sequences[i][0]);
        }
    }
    /* find-all as emitted code runs it */
    find_all(as, "baaa", buf, sizeof buf);
    CHECK(strcmp(buf, "[0,0)[1,4)") == 0);
    find_all(empty, "ab", buf, sizeof buf);
    CHECK(strcmp(buf, "[0,0)[1,1)[2,2)") == 0);
    find_all(empty, "\xc3\xa9", buf, sizeof buf);
    CHECK(strcmp(buf, "[0,0)[2,2)") == 0);
    vorn_regex_program_free(empty);
    vorn_regex_program_free(x);
    vorn_regex_program_free(as);
    vorn_regex_program_free(NULL);
}

/* ---- Spliced compiles ---------------------------------------------------------- */

typedef struct {
    /* Written as {text, pattern}, with NULL for the one not used. count tells how many of the four
       slots take part. */
    vorn_regex_part_t parts[4];
    int32_t count;
    const char *subject; /* NULL: the compile must fail */
    const char *want;    /* spans, or "at %d: message" */
} splice_case;

/* The wanted behaviour is that of a closed group: ab|c followed by + repeats the whole
   alternative, (?i) does not cross the border in either direction, and spliced groups take no
   number. Offsets count in the outer text with the splice as one place (a at 0, splice at 1, \1 at
   2), but an error inside a spliced pattern counts from that pattern's own start. */
static const splice_case splice_cases[] = {
    {{{"(x)", NULL}, {NULL, "(y)"}, {"\\1", NULL}}, 3, "xyx", "[0,3)[0,1)"},
    {{{"a", NULL}, {NULL, "(b)"}, {"\\1", NULL}}, 3, NULL, "at 2: invalid backreference"},
    {{{"a", NULL}, {NULL, "(b)\\1"}}, 2, NULL, "at 0: spliced pattern uses captures via backreference"},
    {{{"a", NULL}, {NULL, "(b"}}, 2, NULL, "at 0: missing closing )"},
    {{{"a", NULL}, {NULL, "b)"}}, 2, NULL, "at 1: unexpected )"},
    {{{NULL, "a<{"}}, 1, NULL, "at 1: regex splicing requires host-provided parts"},
    {{{"x<{", NULL}, {NULL, "a"}}, 2, NULL, "at 1: regex splicing requires host-provided parts"},
    {{{NULL, "ab|c"}, {"+", NULL}}, 2, "ababd", "[0,4)"},
    {{{"(?i)", NULL}, {NULL, "a"}}, 2, "A", "none"},
    {{{NULL, "(?i)a"}, {"b", NULL}}, 2, "AB", "none"},
    {{{NULL, "(?i)a"}, {"b", NULL}}, 2, "Ab", "[0,2)"},
    {{{NULL, "(?<n>a)"}, {"(?<n>b)", NULL}}, 2, "ab", "[0,2)[1,2)"},
    {{{"a\\.b", NULL}}, 1, "axb a.b", "[4,7)"},
    {{{NULL, "x"}, {"\xee\x80\x80", NULL}}, 2, "xx", "[0,2)"},
    {{{NULL, "(?:(a)|b)(?=(c))"}, {"(d)", NULL}}, 2, "bcd", "none"},
    {{{NULL, "(?:(a)|b)(?=(c))"}, {"c(d)", NULL}}, 2, "bcd", "[0,3)[2,3)"},
    {{{"", NULL}}, 1, "", "[0,0)"},
    {{{NULL, ""}}, 1, "", "[0,0)"},
    {{{"(", NULL}, {NULL, "a"}, {")+", NULL}}, 3, "aa", "[0,2)[1,2)"},
};

static void test_spliced(void) {
    size_t i;
    char got[256];
    for (i = 0; i < sizeof splice_cases / sizeof splice_cases[0]; i++) {
        const splice_case *c = &splice_cases[i];
        vorn_regex_compile_result_t r = vorn_regex_compile_spliced(c->parts, c->count);
        if (r.ok) {
            vorn_regex_match_t m = vorn_regex_find(r.prog, c->subject != NULL ? c->subject : "", 0);
            format_match(&m, got, sizeof got);
        } else {
            snprintf(got, sizeof got, "at %d: %s", (int)r.pos, r.msg);
        }
        /* Equality means a mismatch here: a NULL subject with ok 1, or a subject with ok 0. This
           relies on ok being exactly 0 or 1. */
        if ((c->subject == NULL) == r.ok || strcmp(got, c->want) != 0) {
            fail(__LINE__, "spliced case %d: %s, want %s", (int)i, got, c->want);
        } else {
            passed++;
        }
        vorn_regex_program_free(r.prog);
    }
}

/* ---- Limits ---------------------------------------------------------------------- */

/* n groups "(a)" in a row: 63 match, 64 fail at the 64th group's "(". */
static void test_capture_limit(void) {
    static char pattern[400];
    static char subject[80];
    vorn_regex_compile_result_t r;
    vorn_regex_match_t m;
    vorn_regex_part_t parts[2];
    int i;
    /* Writes 64 groups; the pattern is then cut at 3 * 63 = 189 and the subject at 63, which
       leaves 63 groups for 63 letters. */
    for (i = 0; i < 64; i++) {
        memcpy(pattern + 3 * i, "(a)", 3);
        subject[i] = 'a';
    }
    pattern[3 * 63] = '\0';
    subject[63] = '\0';
    r = vorn_regex_compile(pattern);
    CHECK(r.ok);
    m = vorn_regex_find(r.prog, subject, 0);
    /* 63 groups and the whole match fill the 64 spans of the record; the last group holds the last
       letter, [62,63). */
    CHECK(m.matched && m.span_count == 64 && m.spans[63][0] == 62 && m.spans[63][1] == 63);
    vorn_regex_program_free(r.prog);
    pattern[3 * 63] = '(';
    pattern[3 * 64] = '\0';
    r = vorn_regex_compile(pattern);
    CHECK(!r.ok && r.prog == NULL && r.pos == 189 && strcmp(r.msg, "too many capture groups (at most 63)") == 0);
    /* a syntax error anywhere wins over the count */
    strcpy(pattern + 3 * 64, "\\q");
    /* The escape sits at 192, behind the excess group at 189, and yet is what gets reported. */
    r = vorn_regex_compile(pattern);
    CHECK(!r.ok && r.pos == 192 && strcmp(r.msg, "invalid escape sequence \\q") == 0);
    /* the groups of a spliced pattern lose their numbers and do not count */
    pattern[3 * 64] = '\0';
    parts[0].text = NULL;
    parts[0].pattern = pattern;
    parts[1].text = "(b)";
    parts[1].pattern = NULL;
    r = vorn_regex_compile_spliced(parts, 2);
    CHECK(r.ok);
    /* Gives 64 letters a followed by b: the spliced groups use up 0 to 63, and (b), now group 1,
       matches at 64. */
    strcpy(subject + 63, "ab");
    m = vorn_regex_find(r.prog, subject, 0);
    CHECK(m.matched && m.span_count == 2 && m.spans[1][0] == 64);
    vorn_regex_program_free(r.prog);
    /* a program built by other means with 64 groups never matches */
    r = vorn_regex_compile("a");
    /* 64 groups would need 65 spans, one more than the record has, so the search must refuse.
       num_cap is set back to 0 before the free so that the program is released as it was compiled. */
    r.prog->num_cap = 64;
    CHECK(!vorn_regex_find(r.prog, "a", 0).matched);
    r.prog->num_cap = 0;
    vorn_regex_program_free(r.prog);
}

/* Builds n copies of unit followed by tail; the caller frees it. It calls malloc directly, so
   these strings stay out of test_live. */
static char *repeat(const char *unit, int n, const char *tail) {
    size_t u = strlen(unit);
    char *s = (char *)malloc(u * (size_t)n + strlen(tail) + 1);
    int i;
    for (i = 0; i < n; i++) {
        memcpy(s + u * (size_t)i, unit, u);
    }
    strcpy(s + u * (size_t)n, tail);
    return s;
}

static void test_size_and_depth_limits(void) {
    /* The last entry passes the limit by one: 1048576 letters and the final match make 1048577
       instructions. In the look-ahead case either half of 600000 would fit alone, so the body of a
       look-around has to count towards the total. */
    static const char *const too_large[] = {
        "a{99999999999}", "a{2000000000}", "(?:(?:a{1000}){1000}){1000}", "x{0,2000000}", "\\p{L}{2000}",
        "(?i)[^a]{400000}", "(?=a{600000})a{600000}", "(?:){0,2000000}", "a{1048576}",
    };
    /* Huge counts over a body that emits nothing must compile, even nested ones whose product is 4
       * 10^18, so the count alone may not decide the size. An empty body with 2000000 optional
       copies stands in the other list, since copies that can be skipped are not free. */
    static const char *const fits[] = {"a{1048575}", "(?:){2000000000}", "(?:(?:){2000000000}){2000000000}",
                                       "(?:a{0}){2000000000}b"};
    vorn_regex_compile_result_t r;
    size_t i;
    char *deep;
    for (i = 0; i < sizeof too_large / sizeof too_large[0]; i++) {
        r = vorn_regex_compile(too_large[i]);
        if (r.ok || r.pos != 0 || strcmp(r.msg, "regex too large: compiled program exceeds its size limit") != 0) {
            fail(__LINE__, "compile %s: ok %d, at %d \"%s\"", too_large[i], r.ok, (int)r.pos, r.msg);
        } else {
            passed++;
        }
        vorn_regex_program_free(r.prog);
    }
    for (i = 0; i < sizeof fits / sizeof fits[0]; i++) {
        r = vorn_regex_compile(fits[i]);
        CHECK(r.ok);
        vorn_regex_program_free(r.prog);
    }
    r = vorn_regex_compile("a{1048575}");
    CHECK(r.ok && r.prog->inst_count == 1048576);
    vorn_regex_program_free(r.prog);
    /* 1000 nested groups are fine; the 1001st is refused at its "(" */
    deep = repeat("(?:a", 1000, "");
    /* The innermost of the 1000 open groups starts at 4 * 999 = 3996. Being told that it is
       unclosed shows that depth 1000 itself passed. */
    r = vorn_regex_compile(deep);
    CHECK(!r.ok && r.pos == 3996 && strcmp(r.msg, "missing closing )") == 0);
    free(deep);
    deep = repeat("(", 1000, "x");
    /* 1000 parentheses and x take 1001 bytes; 1000 closers and the terminator bring that to 2002.
       The nesting is allowed, so the error is the 64th capture group, at offset 63. */
    deep = (char *)realloc(deep, 2002);
    memset(deep + 1001, ')', 1000);
    deep[2001] = '\0';
    r = vorn_regex_compile(deep);
    CHECK(!r.ok && r.pos == 63 && strcmp(r.msg, "too many capture groups (at most 63)") == 0);
    free(deep);
    {
        /* One unit opens two groups, so 500 units reach the full depth of 1000 in 12 * 500 = 6000
           characters. */
        char *open = repeat("(?:(?=a|bc*+", 500, "");
        char *closed = repeat("))", 500, "");
        char *both = (char *)malloc(strlen(open) + strlen(closed) + 8);
        /* Level by level, the look-ahead takes one b and asks the next level at the following
           offset; the 500th finds the a at 499. The result is still [0,0), as look-aheads consume
           nothing. With x in that place the chain breaks from any start. */
        char *subject = repeat("b", 499, "a");
        vorn_regex_match_t m;
        sprintf(both, "%s%s", open, closed);
        r = vorn_regex_compile(both);
        CHECK(r.ok);
        m = vorn_regex_find(r.prog, subject, 0);
        CHECK(m.matched && m.spans[0][0] == 0 && m.spans[0][1] == 0);
        subject[499] = 'x';
        CHECK(!vorn_regex_find(r.prog, subject, 0).matched);
        vorn_regex_program_free(r.prog);
        /* The extra wrapper makes the last look-ahead the 1001st group. It begins at 3 + 12 * 499
           + 3 = 5994, which is where the refusal is wanted. */
        sprintf(both, "(?:%s%s)", open, closed);
        r = vorn_regex_compile(both);
        CHECK(!r.ok && r.pos == 5994 && strcmp(r.msg, "regex nesting too deep") == 0);
        free(both);
        free(open);
        free(closed);
        free(subject);
    }
}

/* ---- Program layout -------------------------------------------------------------- */

/* One instruction per entry: "op out out1" for SPLIT and JMP, "op rune" for
 * CHAR, "op cls" for CLASS and LOOK_START, "op slot" for SAVE, else "op". */
static void dump(const vorn_regex_program_t *prog, char *buf, size_t cap) {
    size_t n = 0;
    int32_t i;
    buf[0] = '\0';
    for (i = 0; i < prog->inst_count && n < cap; i++) {
        const vorn_regex_inst_t *in = &prog->insts[i];
        /* Operations are printed as numbers, so the strings in layout_cases also pin the numeric
           values of the op codes; renumbering them changes the wanted text. */
        switch (in->op) {
        case VORN_RE_OP_SPLIT:
        case VORN_RE_OP_JMP:
            n += (size_t)snprintf(buf + n, cap - n, "%s%d %d %d", i ? "; " : "", (int)in->op, (int)in->out, (int)in->out1);
            break;
        case VORN_RE_OP_CHAR:
            n += (size_t)snprintf(buf + n, cap - n, "%s%d %c", i ? "; " : "", (int)in->op, (char)in->rune);
            break;
        case VORN_RE_OP_CLASS:
        case VORN_RE_OP_LOOK_START:
            n += (size_t)snprintf(buf + n, cap - n, "%s%d %d", i ? "; " : "", (int)in->op, (int)in->cls);
            break;
        case VORN_RE_OP_SAVE:
            n += (size_t)snprintf(buf + n, cap - n, "%s%d %d", i ? "; " : "", (int)in->op, (int)in->slot);
            break;
        default:
            n += (size_t)snprintf(buf + n, cap - n, "%s%d", i ? "; " : "", (int)in->op);
        }
    }
}

typedef struct {
    const char *pattern;
    const char *want;
} layout_case;

/* In a|b|c, the split at 0 tries the a at 2 and else goes to 1, whose split chooses between 4 and
   6; both jumps lead to the match at 7. A look-around shows just its pair 17 and 18, as the body
   lives in a sub-program, and a repeated one gets a second index. */
static const layout_case layout_cases[] = {
    {"", "21"},
    {"a|b|c", "6 2 1; 6 4 6; 0 a; 7 7 0; 0 b; 7 7 0; 0 c; 21"},
    {"x{2,4}", "0 x; 0 x; 6 3 4; 0 x; 6 5 6; 0 x; 21"},
    {"x{3,}", "0 x; 0 x; 0 x; 6 4 6; 0 x; 7 3 0; 21"},
    {"x{0}", "21"},
    {"x*?", "6 3 1; 0 x; 7 0 0; 21"},
    {"x+", "0 x; 6 0 2; 21"},
    {"x??", "6 2 1; 0 x; 21"},
    {"(x)", "8 2; 0 x; 8 3; 21"},
    {"(?>x)", "19; 0 x; 20; 21"},
    {"x(?=y)z", "0 x; 17 0; 18; 0 z; 21"},
    {"(?:(?=a)a){2}", "17 0; 18; 0 a; 17 1; 18; 0 a; 21"},
    {"^$\\A\\z\\Z\\b\\B(?m)^$", "9; 10; 9; 10; 13; 14; 15; 11; 12; 21"},
    {"..(?s).\\X\\p{RGI_Emoji}", "2; 2; 3; 4; 5; 21"},
};

static void test_layout(void) {
    size_t i;
    char got[512];
    vorn_regex_compile_result_t r;
    for (i = 0; i < sizeof layout_cases / sizeof layout_cases[0]; i++) {
        const layout_case *c = &layout_cases[i];
        if (c->want == NULL) {
            continue;
        }
        r = vorn_regex_compile(c->pattern);
        if (!r.ok) {
            fail(__LINE__, "compile %s: %s", c->pattern, r.msg);
            continue;
        }
        dump(r.prog, got, sizeof got);
        if (strcmp(got, c->want) != 0) {
            fail(__LINE__, "layout of %s: %s, want %s", c->pattern, got, c->want);
        } else {
            passed++;
        }
        vorn_regex_program_free(r.prog);
    }
    /* Visited marks: only the instructions of a loop whose body may pass
     * without reading are marked; a program without one marks nothing. */
    {
        /* The digit loop in the first pattern reads a character on each turn, so it needs no
           marks. In (?:a?)*b the two splits and the jump back are marked, 110100, but the a at 2
           is not. */
        static const struct {
            const char *pattern;
            const char *marks; /* one digit per instruction */
        } mark_cases[] = {
            {"-(\\d*7)$", "000000000"},
            {"a|b", "00000"},
            {"(?:a?)*b", "110100"},
            {"(a|\\b)*x", "1110011100"},
            {"(?:)*", "110"},
        };
        size_t k;
        for (k = 0; k < sizeof mark_cases / sizeof mark_cases[0]; k++) {
            int32_t pc;
            r = vorn_regex_compile(mark_cases[k].pattern);
            if (!r.ok || r.prog->marks == NULL || (size_t)r.prog->inst_count != strlen(mark_cases[k].marks)) {
                fail(__LINE__, "marks of %s: no plan or %d instructions", mark_cases[k].pattern,
                     r.ok ? r.prog->inst_count : -1);
            } else {
                for (pc = 0; pc < r.prog->inst_count; pc++) {
                    got[pc] = (char)('0' + r.prog->marks[pc]);
                }
                got[pc] = '\0';
                if (strcmp(got, mark_cases[k].marks) != 0) {
                    fail(__LINE__, "marks of %s: %s, want %s", mark_cases[k].pattern, got, mark_cases[k].marks);
                } else {
                    passed++;
                }
            }
            vorn_regex_program_free(r.prog);
        }
    }
    /* a look-around's sub-program, its entry and its after_pc */
    r = vorn_regex_compile("x(?<=ab|c)");
    CHECK(r.ok && r.prog->look_count == 1 && r.prog->subprog_count == 1);
    /* The widths are those of the branches, 1 for c and 2 for ab. after_pc is 3 because x is at 0
       and the look-around's pair takes 1 and 2. */
    CHECK(r.ok && r.prog->looks[0].kind == VORN_RE_LOOK_BEHIND_POS && r.prog->looks[0].minw == 1 &&
          r.prog->looks[0].maxw == 2 && r.prog->looks[0].after_pc == 3);
    CHECK(r.ok && r.prog->subprogs[0]->insts[r.prog->subprogs[0]->inst_count - 1].op == VORN_RE_OP_MATCH);
    vorn_regex_program_free(r.prog);
    r = vorn_regex_compile("(?<=a(?=bc))");
    /* The bc of the inner look-ahead counts towards the width, giving 1 + 2 = 3, although it
       consumes nothing. */
    CHECK(r.ok && r.prog->looks[0].minw == 3 && r.prog->looks[0].maxw == 3);
    vorn_regex_program_free(r.prog);
    /* classes: folded literal K, k, KELVIN SIGN in order; raw ASCII \s as six ranges */
    r = vorn_regex_compile("(?i)k(?a)\\s\\S");
    CHECK(r.ok && r.prog->class_count == 3);
    CHECK(r.ok && r.prog->classes[0].range_count == 3 && r.prog->classes[0].ranges[0].lo == 'K' &&
          r.prog->classes[0].ranges[1].lo == 'k' && r.prog->classes[0].ranges[2].lo == 0x212A);
    CHECK(r.ok && r.prog->classes[1].range_count == 6 && !r.prog->classes[1].negated);
    /* The negated form keeps the six ranges and sets the flag instead of storing the complement. */
    CHECK(r.ok && r.prog->classes[2].range_count == 6 && r.prog->classes[2].negated);
    vorn_regex_program_free(r.prog);
    r = vorn_regex_compile("[\\p{RGI_Emoji}]\\w");
    /* The emoji property adds no range inside a class, in line with the match case that wants none
       for it. The second class shows that \w outside (?a) has as many ranges as the full word
       table. */
    CHECK(r.ok && r.prog->classes[0].range_count == 0 && r.prog->classes[1].range_count == vorn_word_range_count);
    vorn_regex_program_free(r.prog);
    r = vorn_regex_compile("(a)(?i)\\1");
    /* Group 1 occupies instructions 0 to 2 as save, a, save, so the back-reference is at 3. Its
       slot 2 is the start slot of that group, and fold comes from the (?i) in force there, not
       from the group. */
    CHECK(r.ok && r.prog->insts[3].op == VORN_RE_OP_BACKREF && r.prog->insts[3].slot == 2 && r.prog->insts[3].fold == 1);
    vorn_regex_program_free(r.prog);
    /* success: ok 1, pos 0, empty message */
    r = vorn_regex_compile("a");
    CHECK(r.ok == 1 && r.pos == 0 && r.msg[0] == '\0' && r.prog->version == 1 && r.prog->num_cap == 0);
    vorn_regex_program_free(r.prog);
    /* the pattern ends at its first NUL byte */
    r = vorn_regex_compile("a\0(");
    /* The open parenthesis behind the NUL would be an error if it were read; two instructions, a
       and the match, show that it is not. */
    CHECK(r.ok && r.prog->inst_count == 2);
    vorn_regex_program_free(r.prog);
}

/* ---- Shortcuts over long or leniently read subjects ------------------------------ */

typedef struct {
    const char *pattern;
    const char *head; /* repeated count times, then tail */
    int count;
    const char *tail;
    const char *want;
} long_case;

/* Subjects long enough for the required-byte check; lead bytes that read
 * leniently as ASCII; loops over code points whose bytes are no clean
 * sequence (C3 28 reads as one code point, U+00E8). */
static const long_case long_cases[] = {
    {"(a|b)*c", "a", 40000, "b", "none"},
    {"(a|b)*c", "a", 40000, "bc", "[0,40002)[40000,40001)"},
    {"a", "x", 70, "\xc1\xa1", "[70,72)"},
    {"x\\d", "xa", 40, "x\xd9\xa0", "[80,83)"},
    {"\\w*a", "x", 2, "\xc1\xa1", "[0,4)"},
    {"\\w+", "ab", 1, "\xc3\x28" "cd", "[0,6)"},
    {"\\w*c", "ab", 1, "\xc3\x28" "cd", "[0,5)"},
    {"\xc3\xa9*a", "\xc3\xa9", 100, "a", "[0,201)"},
    {"(?m)^x", "ab\n", 30, "x", "[90,91)"},
    {"\\Ax", "ab", 40, "x", "none"},
};

static void test_long_subjects(void) {
    size_t i;
    char shown[64];
    for (i = 0; i < sizeof long_cases / sizeof long_cases[0]; i++) {
        const long_case *c = &long_cases[i];
        size_t unit = strlen(c->head);
        /* For 30 copies of ab and a newline plus x this is 90 + 1 + 1 = 92 bytes, with the x at
           offset 90 as the table wants. */
        char *subject = (char *)malloc(unit * (size_t)c->count + strlen(c->tail) + 1);
        int k;
        if (subject == NULL) {
            abort();
        }
        for (k = 0; k < c->count; k++) {
            memcpy(subject + unit * (size_t)k, c->head, unit);
        }
        strcpy(subject + unit * (size_t)c->count, c->tail);
        snprintf(shown, sizeof shown, "%d x \"%s\" + tail", c->count, c->head);
        check_find(c->pattern, subject, shown, c->want);
        free(subject);
    }
}

/* Subjects of every length up to past 64 bytes where the byte every match
 * reads is missing, or stands only before the start, or only as an overlong
 * form: paths of (a|a)* double with each "a", so each of these finds ends
 * only if the search gives up before any attempt. Where the byte stands, the
 * match is found on the first path. */
static void test_missing_required_byte(void) {
    vorn_regex_program_t *prog = must_compile("(a|a)*b");
    vorn_regex_program_t *lazy = must_compile("(a|aa)*?c");
    char subject[128];
    char got[512];
    char want[64];
    int n;
    for (n = 0; n <= 100 && prog != NULL && lazy != NULL; n++) {
        vorn_regex_match_t m;
        /* The b in front is outside the string passed as subject + 1, but inside the one searched
           from start 1, so the two calls differ in whether the byte exists before the start. */
        subject[0] = 'b';
        memset(subject + 1, 'a', (size_t)n);
        subject[n + 1] = '\0';
        m = vorn_regex_find(prog, subject + 1, 0);
        format_match(&m, got, sizeof got);
        CHECK(strcmp(got, "none") == 0);
        m = vorn_regex_find(prog, subject, 1);
        format_match(&m, got, sizeof got);
        CHECK(strcmp(got, "none") == 0);
        m = vorn_regex_find(lazy, subject + 1, 0);
        format_match(&m, got, sizeof got);
        CHECK(strcmp(got, "none") == 0);
        /* C1 A2 reads as "b" */
        memcpy(subject + n + 1, "\xc1\xa2", 3);
        /* The two-byte form stands at n, so the match ends at n + 2. For n = 3 that is [0,5) with
           the last turn of the group at [2,3); for n = 0 the loop has no turn and the group stays
           unset. */
        m = vorn_regex_find(prog, subject + 1, 0);
        format_match(&m, got, sizeof got);
        if (n == 0) {
            snprintf(want, sizeof want, "[0,2)[-1,-1)");
        } else {
            snprintf(want, sizeof want, "[0,%d)[%d,%d)", n + 2, n - 1, n);
        }
        CHECK(strcmp(got, want) == 0);
    }
    vorn_regex_program_free(prog);
    vorn_regex_program_free(lazy);
}

/* Programs of one path (no alternative, loop, look-around or
 * back-reference) are read straight through without a machine: which
 * programs are, and their matches, groups, assertions and reads past ASCII
 * (a lenient read of a bad sequence among them), as a machine gives them. */
static void test_linear_programs(void) {
    static const struct {
        const char *pattern;
        /* Wanted value of the program's linear flag. Counted copies such as \d{4} still form one
           path, whereas an optional group or an alternative brings a second. */
        int linear;
        const char *subject;
        const char *want;
    } cases[] = {
        {"(?<y>\\d{4})-(\\d\\d)", 1, "on 2024-02-29", "[3,10)[3,7)[8,10)"},
        {"(\\d)(\\d)?", 0, "a12", "[1,3)[1,2)[2,3)"},
        {"a|b", 0, "cb", "[1,2)"},
        {"\\bcat\\b", 1, "concat cat", "[7,10)"},
        {"^x.$", 1, "x\xc3\xa9", "[0,3)"},
        {"(?m)^b", 1, "a\nb", "[2,3)"},
        {"\\Ax", 1, "yx", "none"},
        {"\xc3\xa9(.)", 1, "a\xc3\xa9\xc3\xa8", "[1,5)[3,5)"},
        {"[a-c]d", 1, "zb\xc1\xa4", "[1,4)"},
        {"x(?=y)", 0, "xxy", "[1,2)"},
        {"x\\z", 1, "axx", "[2,3)"},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        vorn_regex_program_t *prog = must_compile(cases[i].pattern);
        if (prog == NULL) {
            continue;
        }
        if (prog->linear != cases[i].linear) {
            fail(__LINE__, "linear %s: %d, want %d", cases[i].pattern, (int)prog->linear, cases[i].linear);
        } else {
            passed++;
        }
        vorn_regex_program_free(prog);
        check_find(cases[i].pattern, cases[i].subject, cases[i].subject, cases[i].want);
    }
}

/* Patterns whose paths multiply with each repeated character, on subjects
 * where the byte every match reads does stand: a search expands each loop
 * head state once, so these end, and give what the first matching path
 * gives. With a back-reference the paths stay apart (and short subjects
 * keep that search small). */
static void test_shared_paths(void) {
    static const char *const patterns[] = {"(x+x+)+y", "(a|a)*b", "(a|aa)*$", "(?:a|a)*(a)c", "((a|a)\\2?)*d"};
    char subject[256];
    char got[512];
    char want[64];
    size_t p;
    int n;
    for (p = 0; p < sizeof patterns / sizeof patterns[0]; p++) {
        vorn_regex_program_t *prog = must_compile(patterns[p]);
        for (n = 1; n <= 120 && prog != NULL; n++) {
            vorn_regex_match_t m;
            /* The first pattern gets x with the tail zy, so the y exists but the z cuts the run
               off from it. The others get a with the tail cb. */
            memset(subject, p == 0 ? 'x' : 'a', (size_t)n);
            strcpy(subject + n, p == 0 ? "zy" : "cb");
            m = vorn_regex_find(prog, subject, 0);
            format_match(&m, got, sizeof got);
            /* For n = 3 the subject is aaacb: the second pattern matches just the b, [4,5), the
               third the empty end at [5,5), and the fourth aaac, [0,4) with group 1 at [2,3). */
            switch (p) {
            case 0: snprintf(want, sizeof want, "none"); break;
            case 1: snprintf(want, sizeof want, "[%d,%d)[-1,-1)", n + 1, n + 2); break;
            case 2: snprintf(want, sizeof want, "[%d,%d)[-1,-1)", n + 2, n + 2); break;
            case 3: snprintf(want, sizeof want, "[0,%d)[%d,%d)", n + 1, n - 1, n); break;
            default: snprintf(want, sizeof want, "none"); break;
            }
            if (strcmp(got, want) != 0) {
                fail(__LINE__, "find %s in %d x a/x + tail: %s, want %s", patterns[p], n, got, want);
                break;
            }
            passed++;
            if (p == 4 && n == 16) {
                break; /* no sharing: the paths grow with n */
            }
        }
        vorn_regex_program_free(prog);
    }
}

/* ---- Memory ------------------------------------------------------------------- */

static const char *const oom_patterns[] = {
    "(?<n>a)(b|c)*?\\k<n>",
    "(?i)[^\\W\\d[:^alpha:]\\p{Greek}\\P{Lu}]x{3,5}",
    "(?=(a))(?<=\\b[ab]{1,3})(?>a+)\\X\\p{RGI_Emoji}?(?x) c # x",
    "(?<x>a)(?<y>b)(?<z>c)(?<w>d)(?<v>e)\\1",
    "(a|b|c|d|e|f|g|h)+(?!x)",
};

/* Every allocation of a compile and a search fails in turn: the compile
 * gives "out of memory" or a program, the search its match or no match,
 * and nothing stays allocated. */
static void test_allocation_failures(void) {
    size_t i;
    for (i = 0; i < sizeof oom_patterns / sizeof oom_patterns[0]; i++) {
        const char *subject = "aabca\xf0\x9f\x98\x80" "c bb a";
        vorn_regex_part_t parts[3];
        vorn_regex_compile_result_t r = vorn_regex_compile(oom_patterns[i]);
        vorn_regex_match_t want = vorn_regex_find(r.prog, subject, 0);
        long total;
        long k;
        /* Keeps the spliced compile's own outcome. Patterns with a back-reference cannot be
           spliced and fail with a message of their own, which has to be accepted below besides out
           of memory. */
        char spliced_msg[VORN_REC_MSG_CAP];
        vorn_regex_program_free(r.prog);
        parts[0].text = "x|";
        parts[0].pattern = NULL;
        parts[1].text = NULL;
        parts[1].pattern = oom_patterns[i];
        parts[2].text = "(y)";
        parts[2].pattern = NULL;
        /* Counts one round of compile, search and spliced compile. The round in the loop makes the
           same calls in the same order, so an index k below total picks one of its allocations. */
        test_allocs = 0;
        r = vorn_regex_compile(oom_patterns[i]);
        vorn_regex_find(r.prog, subject, 0);
        vorn_regex_program_free(r.prog);
        r = vorn_regex_compile_spliced(parts, 3);
        strcpy(spliced_msg, r.msg);
        vorn_regex_program_free(r.prog);
        total = test_allocs;
        for (k = 0; k < total; k++) {
            vorn_regex_match_t m;
            test_allocs = 0;
            /* The counter moves on after refusing call k, so the rest of the round runs with
               memory available again. */
            test_fail_at = k;
            r = vorn_regex_compile(oom_patterns[i]);
            m = vorn_regex_find(r.prog, subject, 0);
            /* With a program, the search may lose its match to the failed allocation, but a match
               it does report has to equal want in full. Without one, the message must be out of
               memory and prog NULL. */
            if (r.ok ? m.matched && memcmp(&m, &want, sizeof m) != 0
                     : strcmp(r.msg, "out of memory") != 0 || r.prog != NULL) {
                fail(__LINE__, "%s with allocation %ld failing: ok %d \"%s\"", oom_patterns[i], k, r.ok, r.msg);
            }
            vorn_regex_program_free(r.prog);
            r = vorn_regex_compile_spliced(parts, 3);
            if (!r.ok && strcmp(r.msg, "out of memory") != 0 && strcmp(r.msg, spliced_msg) != 0) {
                fail(__LINE__, "spliced %s with allocation %ld failing: \"%s\"", oom_patterns[i], k, r.msg);
            }
            vorn_regex_program_free(r.prog);
            test_fail_at = -1;
            if (test_live != 0) {
                fail(__LINE__, "%s with allocation %ld failing: %ld blocks left", oom_patterns[i], k, test_live);
                /* Clears the count so that one leak is not reported again in later rounds. */
                test_live = 0;
            }
        }
        passed++;
    }
}

int main(void) {
    test_errors();
    test_long_messages();
    test_matching();
    test_find_interface();
    test_spliced();
    test_linear_programs();
    test_missing_required_byte();
    test_shared_paths();
    test_capture_limit();
    test_size_and_depth_limits();
    test_layout();
    test_long_subjects();
    /* Must hold before the allocation test, which takes 0 live blocks as its starting point; a
       leak from the tests above would otherwise be blamed on its first round. */
    CHECK(test_live == 0);
    test_allocation_failures();
    printf("regex_twin_test: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
