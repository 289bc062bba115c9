/* The match helpers compiled as C99 in the order a generated program holds
 * them: the prelude, the regex twin's three texts, then the helpers. Match
 * values, one-off matches, escaping, template expansion, the replace
 * engines' find-all rule, grammar atoms, the length-taking search against
 * the twin's own, and the panics (each in a child process), among them the
 * one for a subject too long for 32-bit offsets. Built plain and sanitized. */
#define _POSIX_C_SOURCE 200809L
#define _DEFAULT_SOURCE /* MAP_ANONYMOUS */
#include "codegen/c/vorn_prelude.c"
#include "regex/c/vorn_unicode_tables.c"
#include "regex/c/vorn_regex.c"
#include "regex/c/vorn_regex_compile.c"
#include "codegen/c/vorn_match_helpers.c"

#include <sys/mman.h>

#include "runtime_check.h"

/* ---- Match values ----------------------------------------------------------- */

/* The Matches a test made, each given back at the test's end. */
static vorn_match_t *kept[16];
static int kept_count;

static vorn_match_t *keep(vorn_match_t *m) {
    if (m != NULL && kept_count < 16) {
        kept[kept_count++] = m;
    }
    return m;
}

static void give_back_kept(void) {
    while (kept_count > 0) {
        vorn_match_free(kept[--kept_count]);
    }
}

/* The first match of pattern in subject, compiled for this call: the
 * caller's reference. */
static vorn_match_t *match_once(const char *pattern, const char *subject, int nsubs, const char *const *names) {
    vorn_regex_program_t *prog = vorn_re_program(vorn_regex_compile(pattern));
    vorn_match_t *m = vorn_re_match_temp(prog, subject, nsubs, names);
    vorn_regex_program_free(prog);
    return m;
}

static void test_match_values(void) {
    const char *names[] = {"y", NULL};
    vorn_match_t *m = keep(match_once("(?<y>\\d+)(x)?", "ab 2024!", 2, names));
    vorn_regex_part_t parts[2];
    CHECK(m != NULL);
    if (m != NULL) {
        CHECK(strcmp(m->text, "2024") == 0 && VORN_HDR(m->text)->count == 4);
        CHECK(m->group_count == 2 && strcmp(m->groups[0], "2024") == 0 && m->groups[1] == NULL);
        CHECK(m->group_names != NULL && m->group_names != names);
        CHECK(m->group_names[0] == names[0] && m->group_names[1] == NULL);
        CHECK(strcmp(vorn_match_cap(m, "y"), "2024") == 0);
    }
    m = keep(match_once("b+", "abbbc", 0, NULL));
    CHECK(m != NULL && strcmp(m->text, "bbb") == 0 && m->group_count == 0 && m->groups != NULL &&
          m->group_names == NULL);
    /* Names are dropped for a pattern without groups even when given. */
    m = keep(match_once("b", "abc", 0, names));
    CHECK(m != NULL && m->group_names == NULL);
    CHECK(keep(match_once("z", "abc", 0, NULL)) == NULL);
    /* A group beyond the spans of the match stays NULL. */
    {
        vorn_regex_match_t rm;
        memset(&rm, 0, sizeof rm);
        rm.matched = 1;
        rm.span_count = 1;
        rm.spans[0][0] = 1;
        rm.spans[0][1] = 2;
        m = keep(vorn_re_match_new("abc", &rm, 3, NULL));
        CHECK(m != NULL && strcmp(m->text, "b") == 0 && m->groups[0] == NULL && m->groups[2] == NULL);
        rm.matched = 0;
        CHECK(vorn_re_match_new("abc", &rm, 0, NULL) == NULL);
    }
    /* A lazy match: a group's text is made on its first read, a group
     * that did not take part reads as empty, parse_int reads a group where
     * it lies, and the match keeps the subject until it goes. */
    {
        const char *subject = vorn_str_from("x 12-34 -7", 10);
        const char *lazy_names[] = {"a", NULL, "c"};
        vorn_regex_program_t *prog = vorn_re_program(vorn_regex_compile("(?<a>\\d+)-(\\d+)( z)?"));
        vorn_regex_match_t rm;
        int64_t v = 0;
        const char *err;
        CHECK(vorn_re_find(prog, subject, 10, 0, &rm));
        m = vorn_re_match_spans(subject, &rm, 3, lazy_names);
        vorn_regex_program_free(prog);
        vorn_release(subject);
        CHECK(m != NULL && strcmp(m->text, "12-34") == 0 && m->groups[0] == NULL && m->groups[1] == NULL);
        CHECK(vorn_match_parse_int(m, 1, &v) == NULL && v == 34 && m->groups[1] == NULL);
        CHECK(strcmp(vorn_match_group_text(m, 0), "12") == 0 && m->groups[0] != NULL);
        CHECK(vorn_match_group_text(m, 0) == m->groups[0]); /* made once */
        CHECK(vorn_match_parse_int(m, 0, &v) == NULL && v == 12);
        CHECK(vorn_match_group(m, 2) == NULL && vorn_match_group_text(m, 2) == VORN_EMPTY_STR);
        err = vorn_match_parse_int(m, 2, &v);
        CHECK(err != NULL && strcmp(err, "invalid integer: ") == 0);
        vorn_release(err);
        CHECK(strcmp(vorn_match_cap(m, "a"), "12") == 0 && vorn_match_cap(m, "c") == VORN_EMPTY_STR);
        CHECK(strcmp(m->subject, "x 12-34 -7") == 0);
        vorn_match_free(m);
    }
    /* A spliced literal: the Str splice escaped, a Regex splice as an atom. */
    parts[0].text = vorn_regex_escape_literal("a.b");
    parts[0].pattern = NULL;
    parts[1].text = NULL;
    parts[1].pattern = "(\\d)+";
    m = keep(vorn_regex_match_parts_temp(parts, 2, "axb1 a.b42", 0, NULL));
    CHECK(m != NULL && strcmp(m->text, "a.b42") == 0 && m->group_count == 0);
    vorn_release(parts[0].text);
    give_back_kept();
}

/* ---- Errors, escaping ------------------------------------------------------- */

static void test_messages_and_escaping(void) {
    vorn_regex_compile_result_t cr = vorn_regex_compile("a(");
    CHECK(!cr.ok && cr.msg[0] != '\0');
    CHECK_STR(vorn_regex_compile_error_message(&cr), cr.msg);
    cr.msg[0] = '\0';
    CHECK_STR(vorn_regex_compile_error_message(&cr), "invalid regex");
    CHECK_STR(vorn_regex_compile_error_message(NULL), "invalid regex");

    CHECK_STR(vorn_regex_escape_literal("a+b/c"), "a\\+b\\/c");
    CHECK_STR(vorn_regex_escape_literal("\\.*+?()|[]{}^$/"),
              "\\\\\\.\\*\\+\\?\\(\\)\\|\\[\\]\\{\\}\\^\\$\\/");
    CHECK_STR(vorn_regex_escape_literal("\303\251-#~ \377"), "\303\251-#~ \377");
    CHECK_STR(vorn_regex_escape_literal(""), "");
}

/* ---- Template expansion ----------------------------------------------------- */

static void test_templates(void) {
    /* "x=1 y=22" against (?<k>\w)=(\d+)(!)?: group 3 never takes part. */
    static const char *names[] = {"k", NULL, "bang"};
    static const struct {
        const char *tmpl;
        const char *want;
    } cases[] = {
        {"$$", "$"},
        {"$0|$1|$2", "y=22|y|22"},
        {"$12", "y2"},          /* one digit only */
        {"$3.", "."},           /* did not take part */
        {"$4$9.", "."},         /* beyond the groups */
        {"$<k>:$<bang>.", "y:."},
        {"$<x>.", "."},         /* no such name: nothing, all consumed */
        {"$<x", "$<x"},         /* no closing bracket: literal */
        {"$<x$<k>", ""},        /* the name runs to the first closing bracket */
        {"$a $", "$a $"},
        {"a$", "a$"},
        {"$$1", "$1"},
        {"<$>$<>", "<$>"},      /* the empty name names no group */
        {"\377$1\303", "\357\277\275y\357\277\275"}, /* bytes that do not decode read as U+FFFD */
        {"\303\251$$", "\303\251$"},
        {"", ""},
    };
    vorn_regex_compile_result_t cr = vorn_regex_compile("(?<k>\\w)=(\\d+)(!)?");
    vorn_regex_match_t m;
    size_t i;
    CHECK(cr.ok);
    m = vorn_regex_find(cr.prog, "x=1 y=22", 3);
    CHECK(m.matched && m.span_count == 4);
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        size_t len = 0;
        size_t cap = 1;
        char *out = (char *)vorn_alloc(VORN_KIND_STR, 0, cap);
        out[0] = '\0';
        vorn_re_expand_template(&out, &len, &cap, "x=1 y=22", cases[i].tmpl, 3, m.spans, m.span_count, names);
        VORN_HDR(out)->count = (int64_t)len;
        if (strcmp(out, cases[i].want) != 0) {
            fprintf(stderr, "  template \"%s\"\n", cases[i].tmpl);
        }
        CHECK_STR(out, cases[i].want);
    }
    vorn_regex_program_free(cr.prog);
    /* With no groups the names are never read. */
    CHECK_STR(vorn_regex_replace_engine("ab", "b", 0, "[$<k>$1$0]", NULL), "a[b]");
}

/* ---- Replacing -------------------------------------------------------------- */

static void test_replace(void) {
    static const char *names[] = {"w"};
    static const struct {
        const char *subject;
        const char *pattern;
        int nsubs;
        const char *tmpl;
        const char *want;
    } cases[] = {
        {"abc", "x*", 0, "-", "-a-b-c-"},
        {"baaac", "a*", 0, "X", "XbXcX"},
        {"", "x*", 0, "<$0>", "<>"},
        {"", "x", 0, "-", ""},
        {"hello world", "(?<w>\\w+)", 1, "[$<w>]", "[hello] [world]"},
        {"2024-01-05", "(\\d+)-(\\d+)-(\\d+)", 3, "$3/$2/$1", "05/01/2024"},
        {"\303\251t\303\251", "", 0, ".", ".\303\251.t.\303\251."},
        {"aaa", "a|", 0, "X", "XXX"},
        {"abab", "(?=b)", 0, "^", "a^ba^b"},
        {"one two", "\\b", 0, "|", "|one| |two|"},
        {"line1\nline2", "(?m)^", 0, "> ", "> line1\n> line2"},
        {"price $5", "\\$(\\d)", 1, "$$$1.00", "price $5.00"},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const char *got = vorn_regex_replace_engine(cases[i].subject, cases[i].pattern, cases[i].nsubs,
                                                    cases[i].tmpl, cases[i].nsubs > 0 ? names : NULL);
        if (strcmp(got, cases[i].want) != 0) {
            fprintf(stderr, "  replace case %d\n", (int)i);
        }
        CHECK_STR(got, cases[i].want);
    }
    {
        vorn_regex_part_t parts[2];
        parts[0].text = "(\\w)";
        parts[0].pattern = NULL;
        parts[1].text = NULL;
        parts[1].pattern = "(\\d)";
        CHECK_STR(vorn_regex_replace_engine_parts("a1 b2 c", parts, 2, 1, "<$1>", NULL), "<a> <b> c");
    }
}

/* ---- Grammar atoms ------------------------------------------------------------ */

/* Atoms live as long as the program, as the production functions' statics do. */
static vorn_peg_atom_t peg_atoms[32];
static int peg_natoms = 0;

/* The atom's match at pos in s, through a fresh atom. */
static int64_t peg_regex(const char *pattern, const char *s, int64_t pos) {
    vorn_peg_atom_t *a = &peg_atoms[peg_natoms++];
    vorn_peg_in_t in;
    in.s = s;
    in.len = (int64_t)strlen(s);
    a->pattern = pattern;
    return vorn_peg_regex(a, &in, pos);
}

static void test_peg_regex(void) {
    vorn_peg_atom_t *digits = &peg_atoms[peg_natoms];
    vorn_peg_in_t in = {"12 345", 6, NULL};
    CHECK(peg_regex("\\d+", "ab123c", 2) == 5);
    CHECK(peg_regex("\\d+", "ab123c", 0) == -1); /* matches only further on */
    CHECK(peg_regex("x*", "abc", 3) == 3);
    CHECK(peg_regex(".", "\303\251x", 1) == -1); /* inside a character */
    CHECK(peg_regex(".", "\303\251x", 0) == 2);
    CHECK(peg_regex("a", "a", -1) == -1);
    CHECK(peg_regex("$", "ab", 5) == -1);
    CHECK(peg_regex("(?<=a)b", "ab", 1) == 2); /* sees the text before pos */
    /* Where the first bytes rule a match out, and where they do not. */
    CHECK(peg_regex("[a-z]+", "12ab", 2) == 4 && peg_regex("[a-z]+", "ab", 2) == -1);
    CHECK(peg_regex("\\w", "\303\251", 0) == 2);
    CHECK(peg_regex("^a", "aa", 1) == -1 && peg_regex("^a", "aa", 0) == 1);
    CHECK(peg_regex("(?m)^a", "b\na", 2) == 3 && peg_regex("(?m)^a", "ba", 1) == -1);
    CHECK(peg_regex("a|", "b", 0) == 0); /* can match without reading */
    /* One atom, compiled once, used again on other texts and positions. */
    CHECK(digits->prog != NULL && vorn_peg_atoms == &peg_atoms[peg_natoms - 1]);
    CHECK(vorn_peg_regex(digits, &in, 0) == 2 && vorn_peg_regex(digits, &in, 2) == -1);
    CHECK(vorn_peg_regex(digits, &in, 3) == 6 && vorn_peg_regex(digits, &in, 4) == 6);
    in.len = 5; /* only the first len bytes are the text */
    CHECK(vorn_peg_regex(digits, &in, 3) == 5);
}

/* ---- The length-taking search ------------------------------------------------ */

/* vorn_re_find's record, zeroed first (it writes only the spans a match
 * has), against the twin's all-zero-based value. */
static int same_match(const vorn_regex_program_t *prog, const char *subj, int32_t len, int32_t start) {
    vorn_regex_match_t a;
    vorn_regex_match_t b = vorn_regex_find(prog, subj, start);
    int found;
    memset(&a, 0, sizeof a);
    found = vorn_re_find(prog, subj, len, start, &a);
    return found == b.matched && memcmp(&a, &b, sizeof a) == 0;
}

/* vorn_re_find agrees with the twin's search from every start, also on a
 * subject long enough for its hand-over to vorn_regex_find. */
static void test_find_agrees(void) {
    static const char *patterns[] = {"a", "b+", "", "x*", "\\bc", "(?<=a)b", "$", "(a)|(c)", "\\d{2}", "z"};
    static const char *subjects[] = {"", "abcab c", "\303\251a\303\251b", "caab\377ab1234"};
    char *long_subject = (char *)malloc(40001);
    size_t p;
    size_t s;
    int32_t start;
    int agree = 1;
    memset(long_subject, 'y', 40000);
    memcpy(long_subject + 39990, "ab c12", 6);
    long_subject[40000] = '\0';
    for (p = 0; p < sizeof patterns / sizeof patterns[0]; p++) {
        vorn_regex_compile_result_t cr = vorn_regex_compile(patterns[p]);
        CHECK(cr.ok);
        for (s = 0; s <= sizeof subjects / sizeof subjects[0]; s++) {
            const char *subj = s < sizeof subjects / sizeof subjects[0] ? subjects[s] : long_subject;
            int32_t len = vorn_re_subject_len(subj);
            int32_t step = len > 100 ? 997 : 1;
            for (start = -1; start <= len + 1; start += step) {
                if (!same_match(cr.prog, subj, len, start)) {
                    fprintf(stderr, "  pattern %s, subject %d, start %d\n", patterns[p], (int)s, (int)start);
                    agree = 0;
                }
            }
        }
        vorn_regex_program_free(cr.prog);
    }
    CHECK(agree);
    free(long_subject);
}

/* ---- Panics ----------------------------------------------------------------- */

static void replace_with_pattern(const void *pattern) {
    vorn_regex_replace_engine("abc", (const char *)pattern, 0, "", NULL);
}

static void match_with_pattern(const void *pattern) {
    match_once((const char *)pattern, "abc", 0, NULL);
}

static void peg_with_pattern(const void *pattern) {
    peg_regex((const char *)pattern, "abc", 0);
}

/* A text said to be 2 GiB long: the check comes before any byte is read. */
static void peg_in_long(const void *subject) {
    vorn_peg_atom_t *a = &peg_atoms[peg_natoms++];
    vorn_peg_in_t in;
    in.s = (const char *)subject;
    in.len = (int64_t)1 << 31;
    a->pattern = "a";
    vorn_peg_regex(a, &in, 0);
}

static void replace_in(const void *subject) {
    vorn_regex_replace_engine((const char *)subject, "a", 0, "b", NULL);
}

static void match_in(const void *subject) {
    match_once("a", (const char *)subject, 0, NULL);
}

/* A text of 2^31 bytes of 'a' without 2 GiB of memory: one shared block of
 * 'a's mapped over and over, then a page holding the terminating zero.
 * NULL when the system does not allow the mappings. */
#define HUGE_BLOCK (1 << 24)
static char *huge_subject(size_t *total) {
    size_t maps = ((size_t)1 << 31) / HUGE_BLOCK;
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    FILE *f = tmpfile();
    char *base;
    char *buf;
    size_t i;
    *total = maps * HUGE_BLOCK + page;
    if (f == NULL) {
        return NULL;
    }
    buf = (char *)malloc(1 << 16);
    memset(buf, 'a', 1 << 16);
    for (i = 0; i < HUGE_BLOCK / (1 << 16); i++) {
        fwrite(buf, 1, 1 << 16, f);
    }
    free(buf);
    fflush(f);
    base = (char *)mmap(NULL, *total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        fclose(f);
        return NULL;
    }
    for (i = 0; i < maps; i++) {
        if (mmap(base + i * HUGE_BLOCK, HUGE_BLOCK, PROT_READ, MAP_PRIVATE | MAP_FIXED, fileno(f), 0) == MAP_FAILED) {
            munmap(base, *total);
            fclose(f);
            return NULL;
        }
    }
    fclose(f);
    base[maps * HUGE_BLOCK] = '\0';
    return base;
}

static void test_panics(void) {
    size_t total;
    char *huge;
    CHECK_PANICS(replace_with_pattern, "a(", "missing closing )");
    CHECK_PANICS(match_with_pattern, "[", "missing closing ]");
    CHECK_PANICS(peg_with_pattern, "*", "missing argument to repetition operator");
    CHECK_PANICS(peg_in_long, "abc", "regex subject too long");
    huge = huge_subject(&total);
    if (huge == NULL) {
        fprintf(stderr, "match_helpers_test: cannot map a 2 GiB subject; long-subject panics not tested\n");
        return;
    }
    CHECK(strlen(huge) == ((size_t)1 << 31));
    CHECK_PANICS(replace_in, huge, "regex subject too long");
    CHECK_PANICS(match_in, huge, "regex subject too long");
    munmap(huge, total);
}

int main(void) {
    test_match_values();
    test_messages_and_escaping();
    test_templates();
    test_replace();
    test_peg_regex();
    test_find_agrees();
    test_panics();
    return report("match_helpers_test");
}
