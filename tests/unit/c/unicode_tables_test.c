/* The C text "Unicode tables" compiled on its own as C99: the five lookups on
 * their edge cases, and the shape of every table (sorted, disjoint, maximal
 * ranges; sorted index and pairs; closed folding orbits; RGI order).
 * Built plain and with the address and undefined-behaviour sanitizers. */
#include "regex/c/vorn_unicode_tables.c"

#include <stdio.h>

/* Written only by check() and read by main, which derives the exit status from failed. */
static int passed;
static int failed;

/* A failure is counted and printed but does not stop the run, so the checks after it still
   execute. */
static void check(int ok, const char *what, int line) {
    if (ok) {
        passed++;
    } else {
        failed++;
        fprintf(stderr, "unicode_tables_test.c:%d: failed: %s\n", line, what);
    }
}

/* A macro, so that the text of the condition and the line number are those of the call site. */
#define CHECK(cond) check((cond), #cond, __LINE__)

/* An unknown name gives 0, the same as a code point outside the table, so a negated call proves
   nothing about the table's existence unless a positive one on the same name goes with it. */
static int in_property(const char *name, int32_t r) {
    const vorn_unicode_table_t *t = vorn_unicode_property(name);
    return t != NULL && vorn_rune_in_ranges(r, t->ranges, t->count);
}

/* Sorted by lo, lo <= hi, inside the code-point range, none touching the next. */
static int well_formed(const vorn_rune_range_t *ranges, int32_t count) {
    int32_t i;
    for (i = 0; i < count; i++) {
        if (ranges[i].lo > ranges[i].hi || ranges[i].lo < 0 || ranges[i].hi > VORN_MAX_RUNE) {
            return 0;
        }
        /* Ranges that merely touch are rejected too: after 10..20 a range starting at 21 fails (21
           <= 21), and 22 is the lowest start accepted. An empty table passes, so callers test the
           count themselves. */
        if (i > 0 && ranges[i].lo <= ranges[i - 1].hi + 1) {
            return 0;
        }
    }
    return 1;
}

/* Both ends are inclusive, hence the + 1: 'a'..'z' gives 122 - 97 + 1 = 26. The sum counts each
   code point once only if the ranges are disjoint. */
static long code_points(const vorn_rune_range_t *ranges, int32_t count) {
    long n = 0;
    int32_t i;
    for (i = 0; i < count; i++) {
        n += (long)ranges[i].hi - ranges[i].lo + 1;
    }
    return n;
}

static void test_property_lookup(void) {
    const vorn_unicode_table_t *alpha = vorn_unicode_property("Alphabetic");
    int32_t i;
    int index_ok = 1;
    /* Names without a table must give NULL, and matching is case-sensitive: "alphabetic" fails
       where "Alphabetic" is found. */
    CHECK(vorn_unicode_property("Cn") == NULL);
    CHECK(vorn_unicode_property("LC") == NULL);
    CHECK(vorn_unicode_property("Zzzz") == NULL);
    CHECK(vorn_unicode_property("alphabetic") == NULL);
    CHECK(vorn_unicode_property("") == NULL);
    CHECK(vorn_unicode_property(NULL) == NULL);
    CHECK(alpha != NULL && alpha->count == 732 && strcmp(alpha->name, "Alphabetic") == 0);
    CHECK(vorn_unicode_property_count == 205);
    /* Ties the count variable to the real array size, since the loop below uses the variable as
       its bound. */
    CHECK(sizeof vorn_unicode_properties / sizeof vorn_unicode_properties[0] == 205);
    for (i = 0; i < vorn_unicode_property_count; i++) {
        const vorn_unicode_table_t *e = &vorn_unicode_properties[i];
        /* The >= rejects duplicate names as well as misplaced ones. Looking up each entry's own
           name must return that very entry, which shows that every entry can be reached. */
        if ((i > 0 && strcmp(vorn_unicode_properties[i - 1].name, e->name) >= 0) ||
            vorn_unicode_property(e->name) != e || e->count < 1 ||
            !well_formed(e->ranges, e->count)) {
            /* The loop only clears a flag and prints the name, so the whole index adds one result
               to the totals instead of one per table. */
            index_ok = 0;
            fprintf(stderr, "bad index entry %s\n", e->name);
        }
    }
    CHECK(index_ok);
    CHECK(in_property("Latin", 'a') && !in_property("Latin", 0x03B1));
    CHECK(in_property("Greek", 0x03B1));
    CHECK(in_property("Zs", 0x00A0) && !in_property("Zs", 0x2028));
    CHECK(code_points(vorn_unicode_property("White_Space")->ranges,
                      vorn_unicode_property("White_Space")->count) == 25);
}

static void test_category_c(void) {
    static const char *const names[] = {"Cc", "Cf", "Co", "Cs"};
    const vorn_unicode_table_t *c = vorn_unicode_property("C");
    const vorn_unicode_table_t *members[4];
    int32_t r;
    int union_ok = 1;
    size_t k;
    /* One private-use and one surrogate code point are in; unassigned U+0378 and the noncharacter
       U+10FFFF are out. */
    CHECK(in_property("C", 0xE000));
    CHECK(in_property("C", 0xD800));
    CHECK(!in_property("C", 0x0378));
    CHECK(!in_property("C", 0x10FFFF));
    for (k = 0; k < 4; k++) {
        members[k] = vorn_unicode_property(names[k]);
    }
    /* C is exactly Cc, Cf, Co and Cs: no unassigned code point. */
    for (r = 0; r <= VORN_MAX_RUNE; r++) {
        int in_member = 0;
        for (k = 0; k < 4; k++) {
            in_member |= vorn_rune_in_ranges(r, members[k]->ranges, members[k]->count);
        }
        /* Catches a difference in either direction: a code point missing from C or one that C has
           in excess. The direct comparison relies on vorn_rune_in_ranges giving the same nonzero
           value for every hit. */
        if (in_member != vorn_rune_in_ranges(r, c->ranges, c->count)) {
            union_ok = 0;
        }
    }
    CHECK(union_ok);
}

static void test_word(void) {
    CHECK(vorn_is_word_rune('_') == 1);
    CHECK(vorn_is_word_rune(0x0345) == 1);
    CHECK(vorn_is_word_rune(0x00B5) == 1);
    /* The two joiners, U+200D and U+200C, are not word characters here. */
    CHECK(vorn_is_word_rune(0x200D) == 0);
    CHECK(vorn_is_word_rune(0x200C) == 0);
    CHECK(vorn_is_word_rune('-') == 0);
    CHECK(vorn_is_word_rune(-1) == 0);
    CHECK(vorn_word_range_count == 770);
    CHECK(well_formed(vorn_word_ranges, vorn_word_range_count));
    /* Complements the range count: widening one range by a code point could leave 770 ranges but
       would change this total. */
    CHECK(code_points(vorn_word_ranges, vorn_word_range_count) == 139610);
}

static void test_fold(void) {
    int32_t i;
    int orbits_ok = 1;
    /* Folding steps to the next larger member of the orbit and wraps from the largest to the
       smallest: K (0x4B), k (0x6B), U+212A, then K again. */
    CHECK(vorn_simple_fold('K') == 'k');
    CHECK(vorn_simple_fold('k') == 0x212A);
    CHECK(vorn_simple_fold(0x212A) == 'K');
    CHECK(vorn_simple_fold('S') == 's');
    CHECK(vorn_simple_fold('s') == 0x017F);
    CHECK(vorn_simple_fold(0x017F) == 'S');
    CHECK(vorn_simple_fold(0x00B5) == 0x039C);
    CHECK(vorn_simple_fold(0x039C) == 0x03BC);
    CHECK(vorn_simple_fold(0x03BC) == 0x00B5);
    /* A code point with no folding partner maps to itself, as '1' does below. */
    CHECK(vorn_simple_fold(0x0130) == 0x0130);
    CHECK(vorn_simple_fold(0x1E943) == 0x1E921);
    CHECK(vorn_simple_fold('1') == '1');
    CHECK(vorn_fold_pair_count == 2878);
    CHECK(vorn_fold_pairs[0].from == 'A' && vorn_fold_pairs[0].to == 'a');
    CHECK(vorn_fold_pairs[vorn_fold_pair_count - 1].from == 0x1E943);
    /* Every walk returns to its start within an orbit's four members. */
    for (i = 0; i < vorn_fold_pair_count; i++) {
        int32_t r = vorn_fold_pairs[i].to;
        int steps = 1;
        /* The first step is the pair's own target, so steps starts at 1. From 'K': k at 1, U+212A
           at 2, K at 3, and the walk stops. The cap of 4 also ends the walk when an orbit never
           closes, which the test after the loop then detects. */
        while (r != vorn_fold_pairs[i].from && steps < 4) {
            r = vorn_simple_fold(r);
            steps++;
        }
        if ((i > 0 && vorn_fold_pairs[i - 1].from >= vorn_fold_pairs[i].from) ||
            r != vorn_fold_pairs[i].from) {
            orbits_ok = 0;
        }
    }
    CHECK(orbits_ok);
}

static void test_gcb(void) {
    int32_t i;
    long covered = 0;
    int sorted = 1;
    CHECK(vorn_grapheme_cbreak(0x000D) == VORN_GCB_CR);
    CHECK(vorn_grapheme_cbreak(0x000A) == VORN_GCB_LF);
    CHECK(vorn_grapheme_cbreak(0x0000) == VORN_GCB_CONTROL);
    CHECK(vorn_grapheme_cbreak(0x200D) == VORN_GCB_ZWJ);
    CHECK(vorn_grapheme_cbreak(0x1F1E6) == VORN_GCB_REGIONAL_INDICATOR);
    CHECK(vorn_grapheme_cbreak(0xAC00) == VORN_GCB_LV);
    CHECK(vorn_grapheme_cbreak(0xAC01) == VORN_GCB_LVT);
    CHECK(vorn_grapheme_cbreak(0x1100) == VORN_GCB_L);
    CHECK(vorn_grapheme_cbreak(0x1F3FB) == VORN_GCB_EXTEND);
    CHECK(vorn_grapheme_cbreak('a') == VORN_GCB_OTHER);
    CHECK(vorn_grapheme_cbreak(0x0378) == VORN_GCB_OTHER);
    /* Pins the numeric values of the classes, because the loop below accepts classes by number, 1
       to 13. */
    CHECK(VORN_GCB_CR == 1 && VORN_GCB_LV == 12 && VORN_GCB_LVT == 13 && VORN_GCB_SPACINGMARK == 8);
    CHECK(vorn_gcb_range_count == 1371);
    for (i = 0; i < vorn_gcb_range_count; i++) {
        const vorn_gcb_range_t *g = &vorn_gcb_ranges[i];
        covered += (long)g->hi - g->lo + 1;
        /* well_formed does not fit here: neighbouring ranges may touch when their classes differ,
           as U+AC00 (LV) and U+AC01 (LVT) do. Only touching ranges of the same class are an error,
           since they should be one range. */
        if (g->lo > g->hi || g->cls < 1 || g->cls > 13 || (i > 0 && g[-1].hi >= g->lo) ||
            (i > 0 && g[-1].hi + 1 == g->lo && g[-1].cls == g->cls)) {
            sorted = 0;
        }
    }
    CHECK(sorted);
    CHECK(covered == 18003);
}

/* The number of code points of a UTF-8 text (valid by construction). */
static int rune_count(const char *s, int32_t len) {
    int n = 0;
    int32_t i;
    for (i = 0; i < len; i++) {
        /* UTF-8 continuation bytes have the form 10xxxxxx, so counting all other bytes counts the
           code points: F0 9F 91 8D gives 1. */
        n += ((unsigned char)s[i] & 0xC0) != 0x80;
    }
    return n;
}

/* Matches the whole sequence, never a prefix, and returns -1 when there is none. */
static int32_t rgi_index(const char *bytes) {
    int32_t i;
    for (i = 0; i < vorn_rgi_emoji_count; i++) {
        if (strcmp(vorn_rgi_emoji_sequences[i], bytes) == 0) {
            return i;
        }
    }
    return -1;
}

static void test_rgi(void) {
    /* Ten code points in 35 bytes; the lengths table counts bytes, not code points. */
    static const char first[] =
        "\xF0\x9F\x91\xA8\xF0\x9F\x8F\xBB\xE2\x80\x8D\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x80\x8D"
        "\xF0\x9F\x92\x8B\xE2\x80\x8D\xF0\x9F\x91\xA8\xF0\x9F\x8F\xBB";
    int32_t i;
    int ordered = 1;
    CHECK(vorn_rgi_emoji_count == 3664);
    CHECK(vorn_rgi_emoji_lengths[0] == 35 && memcmp(vorn_rgi_emoji_sequences[0], first, 35) == 0);
    CHECK(rgi_index("#\xEF\xB8\x8F\xE2\x83\xA3") >= 0);
    CHECK(vorn_rgi_emoji_lengths[rgi_index("#\xEF\xB8\x8F\xE2\x83\xA3")] == 7);
    CHECK(rgi_index("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD") >= 0);
    /* The sequence with a skin tone (two code points) must precede its one-code-point prefix, so
       that a scan taking the first match finds the longer one. */
    CHECK(rgi_index("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD") < rgi_index("\xF0\x9F\x91\x8D"));
    CHECK(rgi_index("\xE2\x9D\xA4\xEF\xB8\x8F") >= 0);
    CHECK(rgi_index("\xE2\x9D\xA4") < 0);
    CHECK(rune_count(vorn_rgi_emoji_sequences[vorn_rgi_emoji_count - 1],
                     vorn_rgi_emoji_lengths[vorn_rgi_emoji_count - 1]) == 1);
    for (i = 0; i < vorn_rgi_emoji_count; i++) {
        const char *s = vorn_rgi_emoji_sequences[i];
        int32_t len = vorn_rgi_emoji_lengths[i];
        if ((size_t)len != strlen(s)) {
            ordered = 0;
        } else if (i > 0) {
            const char *p = vorn_rgi_emoji_sequences[i - 1];
            int32_t plen = vorn_rgi_emoji_lengths[i - 1];
            int pn = rune_count(p, plen);
            int n = rune_count(s, len);
            /* More code points come first, whatever the byte length: the keycap sequence for # has
               3 in 7 bytes and precedes thumbs up with a skin tone, 2 in 8 bytes. Equal counts
               must rise strictly in byte order, which also rules out duplicates. */
            if (pn < n || (pn == n && strcmp(p, s) >= 0)) {
                ordered = 0;
            }
        }
    }
    CHECK(ordered);
}

/* The tests share only the two counters, so their order does not affect the result. */
int main(void) {
    test_property_lookup();
    test_category_c();
    test_word();
    test_fold();
    test_gcb();
    test_rgi();
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
