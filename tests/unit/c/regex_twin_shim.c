/* The regex twin's texts compiled as C99 and reached through extern
 * functions (regex_twin_shim.h); linked into the differential tests and the
 * differential fuzz target as an object library. */
#include "regex_twin_shim.h"

#include "regex/c/vorn_regex_test_prelude.h"
#include "regex/c/vorn_unicode_tables.c"
#include "regex/c/vorn_regex.c"
#include "regex/c/vorn_regex_compile.c"

/* Carries the engine's compile result over to the shim's struct field by field; both compile entry
   points return through here. The program pointer is recast to the opaque type, not copied, so the
   caller holds the engine's own object until ctwin_free. Reading sizeof c.msg bytes requires r.msg
   to hold at least 160. */
static ctwin_compiled ctwin_wrap(vorn_regex_compile_result_t r) {
    ctwin_compiled c;
    c.ok = r.ok;
    c.pos = r.pos;
    memcpy(c.msg, r.msg, sizeof c.msg);
    c.prog = (ctwin_program *)r.prog;
    return c;
}

static ctwin_match ctwin_copy_match(vorn_regex_match_t m) {
    ctwin_match c;
    c.matched = m.matched;
    c.span_count = m.span_count;
    /* Copies 512 bytes, 64 pairs of int32_t, so the engine's spans must keep that same shape;
       unused pairs come along as well. */
    memcpy(c.spans, m.spans, sizeof c.spans);
    return c;
}

ctwin_compiled ctwin_compile(const char *pattern) {
    return ctwin_wrap(vorn_regex_compile(pattern));
}

ctwin_compiled ctwin_compile_spliced(const char *const *texts, const char *const *patterns, int32_t count) {
    /* A count of 0 still asks for one element, because malloc(0) may return NULL and would then
       abort as if memory had run out. */
    vorn_regex_part_t *parts = (vorn_regex_part_t *)malloc((size_t)(count > 0 ? count : 1) * sizeof *parts);
    ctwin_compiled c;
    int32_t i;
    if (parts == NULL) {
        abort();
    }
    for (i = 0; i < count; i++) {
        parts[i].text = texts[i];
        parts[i].pattern = patterns[i];
    }
    c = ctwin_wrap(vorn_regex_compile_spliced(parts, count));
    free(parts);
    return c;
}

void ctwin_free(ctwin_program *prog) {
    vorn_regex_program_free((vorn_regex_program_t *)prog);
}

ctwin_match ctwin_find(const ctwin_program *prog, const char *s, int32_t start) {
    return ctwin_copy_match(vorn_regex_find((const vorn_regex_program_t *)prog, s, start));
}

ctwin_match ctwin_find_len(const ctwin_program *prog, const char *s, int32_t len, int32_t start) {
    return ctwin_copy_match(vorn_regex_find_in((const vorn_regex_program_t *)prog, s, len, start));
}

int32_t ctwin_find_whole(const ctwin_program *prog, const char *s, int32_t len, int32_t start, int32_t *end) {
    vorn_regex_match_t m;
    if (!vorn_regex_find_at((const vorn_regex_program_t *)prog, s, len, start, &m)) {
        *end = 0;
        /* The 0 left in *end is no sign of failure, since an empty match at 0 ends there too;
           callers must test for -1. */
        return -1;
    }
    *end = m.spans[0][1];
    return m.spans[0][0];
}

ctwin_match ctwin_find_anchored(const ctwin_program *prog, const char *s, int32_t start) {
    return ctwin_copy_match(vorn_regex_find_anchored((const vorn_regex_program_t *)prog, s, start));
}

int32_t ctwin_next_start(const char *s, int32_t len, int32_t pos) {
    return vorn_regex_next_start(s, len, pos);
}

static void ctwin_put(int32_t *out, int32_t cap, int32_t *n, int32_t v) {
    /* Counting goes on past cap while writing stops: with cap 2, three puts fill out[0] and out[1]
       and leave *n at 3. A cap of 0 therefore measures without touching out. */
    if (*n < cap) {
        out[*n] = v;
    }
    (*n)++;
}

static void ctwin_encode_into(const vorn_regex_program_t *p, int32_t *out, int32_t cap, int32_t *n) {
    int32_t i;
    int32_t k;
    ctwin_put(out, cap, n, p->version);
    ctwin_put(out, cap, n, p->num_cap);
    ctwin_put(out, cap, n, p->inst_count);
    for (i = 0; i < p->inst_count; i++) {
        const vorn_regex_inst_t *in = &p->insts[i];
        int32_t f[8];
        f[0] = in->op, f[1] = in->rune, f[2] = in->cls, f[3] = in->out;
        f[4] = in->out1, f[5] = in->slot, f[6] = in->fold, f[7] = in->ascii;
        for (k = 0; k < 8; k++) {
            ctwin_put(out, cap, n, f[k]);
        }
    }
    ctwin_put(out, cap, n, p->class_count);
    for (i = 0; i < p->class_count; i++) {
        ctwin_put(out, cap, n, p->classes[i].negated);
        ctwin_put(out, cap, n, p->classes[i].range_count);
        for (k = 0; k < p->classes[i].range_count; k++) {
            ctwin_put(out, cap, n, p->classes[i].ranges[k].lo);
            ctwin_put(out, cap, n, p->classes[i].ranges[k].hi);
        }
    }
    ctwin_put(out, cap, n, p->look_count);
    for (i = 0; i < p->look_count; i++) {
        ctwin_put(out, cap, n, p->looks[i].kind);
        ctwin_put(out, cap, n, p->looks[i].minw);
        ctwin_put(out, cap, n, p->looks[i].maxw);
        ctwin_put(out, cap, n, p->looks[i].after_pc);
    }
    ctwin_put(out, cap, n, p->subprog_count);
    for (i = 0; i < p->subprog_count; i++) {
        /* The sub-program starts with its own version and counts and continues at the shared *n,
           so nesting needs no separate length. A program of two instructions and empty lists takes
           3 + 16 + 3 = 22 entries. */
        ctwin_encode_into(p->subprogs[i], out, cap, n);
    }
}

int32_t ctwin_encode(const ctwin_program *prog, int32_t *out, int32_t cap) {
    int32_t n = 0;
    ctwin_encode_into((const vorn_regex_program_t *)prog, out, cap, &n);
    return n;
}
