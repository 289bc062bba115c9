/* vorn_match_helpers.c: the runtime between the regex twin and a generated
 * program's code. It turns the twin's spans into Match values, runs one-off
 * matches, escapes literal text for patterns, expands replacement templates,
 * replaces every match, and matches a grammar's regex atom at one position.
 * It stands after the prelude (allocators, vorn_panic, vorn_match_t) and the
 * twin's texts (program, compile and match types; compile, find, free), and
 * defines every function before its first use.
 *
 * The twin's vorn_regex_find measures the subject with strlen on each call,
 * so a loop over all matches would cost the subject's length once per match.
 * Loops here, and the find-all loops emitted code runs, measure the subject
 * once (vorn_re_subject_len) and search with vorn_re_find, which passes the
 * length on to the twin's vorn_regex_find_at and fills the caller's record
 * in place. Offsets are 32-bit: a longer subject panics rather than
 * matching at wrong offsets.
 * Tested by tests/unit/c/match_helpers_test.c and codegen_c_diff_test.cpp. */

/* The subject's length in bytes; panics when its offsets, and the offset
 * one past its end that find-all loops step to, do not fit in 32 bits. */
static inline int32_t vorn_re_subject_len(const char *s) {
    size_t n = strlen(s);
    if (n >= (size_t)INT32_MAX) {
        vorn_panic("regex subject too long");
    }
    return (int32_t)n;
}

/* vorn_regex_find over a subject of known length len (as vorn_re_subject_len
 * gives it): the leftmost match at or after start (moved to the next
 * character start), written to out. A failed search sets only matched and
 * span_count, to 0. */
static inline int vorn_re_find(const vorn_regex_program_t *prog, const char *s, int32_t len, int32_t start,
                        vorn_regex_match_t *out) {
    return vorn_regex_find_at(prog, s, len, start, out);
}

/* A Match of rm's spans over base with one owner, NULL when rm did not
 * match. The record, its group slots, its copy of the names and, when
 * lazy, the groups' spans are one counted block. A lazy match holds base
 * (a counted Str) and makes a group's text when it is read, as a find-all
 * loop's callback wants; any other makes every group's text at once. */
static inline vorn_match_t *vorn_re_match_make(const char *base, const vorn_regex_match_t *rm, int nsubs,
                                        const char *const *names, int lazy) {
    vorn_match_t *m;
    size_t slots = (size_t)(nsubs > 1 ? nsubs : 1);
    int named = names != NULL && nsubs > 0;
    int32_t *spans;
    int i;
    if (!rm->matched) {
        return NULL;
    }
    m = (vorn_match_t *)vorn_alloc(VORN_KIND_MATCH, 0,
                                   sizeof *m + (named ? 2 : 1) * slots * sizeof(const char *) +
                                       (lazy ? 2 * slots * sizeof(int32_t) : 0));
    m->groups = (const char **)(void *)(m + 1);
    m->group_names = NULL;
    if (named) {
        m->group_names = m->groups + slots;
        memcpy((void *)m->group_names, names, (size_t)nsubs * sizeof *m->group_names);
    }
    m->text = vorn_substr(base, rm->spans[0][0], rm->spans[0][1]);
    m->group_count = nsubs;
    m->subject = NULL;
    m->spans = NULL;
    if (lazy) {
        spans = (int32_t *)(void *)(m->groups + (named ? 2 : 1) * slots);
        for (i = 0; i < nsubs; i++) {
            int g = i + 1;
            m->groups[i] = NULL;
            spans[2 * i] = g < rm->span_count ? rm->spans[g][0] : -1;
            spans[2 * i + 1] = g < rm->span_count ? rm->spans[g][1] : -1;
        }
        m->spans = spans;
        m->subject = (const char *)vorn_retain(base);
        return m;
    }
    for (i = 0; i < nsubs; i++) {
        int g = i + 1;
        m->groups[i] = g < rm->span_count && rm->spans[g][0] >= 0
                           ? vorn_substr(base, rm->spans[g][0], rm->spans[g][1])
                           : NULL;
    }
    return m;
}

static inline vorn_match_t *vorn_re_match_new(const char *base, const vorn_regex_match_t *rm, int nsubs,
                                       const char *const *names) {
    return vorn_re_match_make(base, rm, nsubs, names, 0);
}

/* A lazy Match (vorn_re_match_make) over base, a counted Str. */
static inline vorn_match_t *vorn_re_match_spans(const char *base, const vorn_regex_match_t *rm, int nsubs,
                                         const char *const *names) {
    return vorn_re_match_make(base, rm, nsubs, names, 1);
}

/* parse_int of group i + 1's text (the empty text when it did not take
 * part), read where it lies in the subject while no text was made. */
static inline const char *vorn_match_parse_int(const vorn_match_t *m, int i, int64_t *out_ok) {
    if (m->groups[i] == NULL && m->subject != NULL && m->spans[2 * i] >= 0) {
        return vorn_parse_int_span(m->subject + m->spans[2 * i], m->spans[2 * i + 1] - m->spans[2 * i], out_ok);
    }
    return vorn_parse_int(vorn_match_group_text(m, i), out_ok);
}

/* The Match a search whose Match is never read gives on success: one shared
 * record that holds nothing, only told apart from NULL. */
static vorn_match_t vorn_re_unread_match;

/* Gives up the caller's reference to a Match of vorn_re_match_new; the
 * shared unread record is no counted object. */
static inline void vorn_match_free(vorn_match_t *m) {
    if (m == NULL || m == &vorn_re_unread_match) {
        return;
    }
    vorn_release(m);
}

/* The pattern text of a Regex made at run time, kept from the root chain of
 * program-long blocks: a Regex value has no owner that counts it. */
static inline const char *vorn_re_keep(const char *pattern) {
    *(const char **)vorn_box_alloc(sizeof pattern) = pattern;
    return pattern;
}

/* A compile result's program; a failed compile ends the program. */
static inline vorn_regex_program_t *vorn_re_program(vorn_regex_compile_result_t cr) {
    if (!cr.ok) {
        vorn_panic(cr.msg[0] ? cr.msg : "invalid regex");
    }
    return cr.prog;
}

/* The program of a regex literal without splices. Its pattern never
 * changes, so the call site's first evaluation compiles it into the site's
 * slot, and every later one (a match in a loop) reuses it: compiling costs
 * far more than a typical search. The program lives as long as the program
 * that runs it. */
static inline vorn_regex_program_t *vorn_re_site(vorn_regex_program_t **slot, const char *pattern) {
    if (*slot == NULL) {
        *slot = vorn_re_program(vorn_regex_compile(pattern));
    }
    return *slot;
}

/* The first match of prog in subject, as a Match, or NULL: the caller's
 * reference, given up with vorn_match_free or vorn_release. */
static inline vorn_match_t *vorn_re_match_temp(const vorn_regex_program_t *prog, const char *subject, int nsubs,
                                        const char *const *names) {
    vorn_regex_match_t rm;
    vorn_re_find(prog, subject, vorn_re_subject_len(subject), 0, &rm);
    return vorn_re_match_new(subject, &rm, nsubs, names);
}

/* Whether prog matches in subject, for a caller that never reads the
 * Match: vorn_re_unread_match or NULL, nothing built. */
static inline vorn_match_t *vorn_re_match_test(const vorn_regex_program_t *prog, const char *subject) {
    vorn_regex_match_t rm;
    return vorn_re_find(prog, subject, vorn_re_subject_len(subject), 0, &rm) ? &vorn_re_unread_match : NULL;
}

/* The first match in subject of a pattern spliced from parts, compiled
 * for this call and freed after it, as vorn_re_match_temp gives it. */
static inline vorn_match_t *vorn_regex_match_parts_temp(const vorn_regex_part_t *parts, int32_t part_count,
                                                 const char *subject, int nsubs, const char *const *names) {
    vorn_regex_program_t *prog = vorn_re_program(vorn_regex_compile_spliced(parts, part_count));
    vorn_match_t *m = vorn_re_match_temp(prog, subject, nsubs, names);
    vorn_regex_program_free(prog);
    return m;
}

static inline const char *vorn_regex_compile_error_message(const vorn_regex_compile_result_t *cr) {
    const char *msg = cr != NULL && cr->msg[0] != '\0' ? cr->msg : "invalid regex";
    return vorn_substr_n(msg, strlen(msg));
}

/* lit with a backslash before each byte the regex syntax gives a meaning. */
static inline char *vorn_regex_escape_literal(const char *lit) {
    size_t n = strlen(lit);
    size_t k = 0;
    char *out;
    if (n > (SIZE_MAX - 1) / 2) {
        vorn_panic("out of memory");
    }
    out = (char *)vorn_alloc(VORN_KIND_STR, 0, 2 * n + 1);
    for (; *lit != '\0'; lit++) {
        if (strchr("\\.*+?()|[]{}^$/", *lit) != NULL) {
            out[k++] = '\\';
        }
        out[k++] = *lit;
    }
    out[k] = '\0';
    VORN_HDR(out)->count = (int64_t)k;
    return out;
}

static inline void vorn_re_buf_append(char **out, size_t *out_len, size_t *cap, const char *src, size_t n) {
    *out = vorn_buf_append(*out, out_len, cap, src, n);
}

/* Appends n bytes of template text with each byte that does not decode as
 * U+FFFD, as the interpreter reads a template. */
static inline void vorn_re_append_text(char **out, size_t *out_len, size_t *cap, const char *src, size_t n) {
    const char *end = src + n;
    const char *run = src;
    while (src < end) {
        int32_t r;
        int k = (unsigned char)*src < 0x80 ? 1 : vorn_utf8_decode(src, &r);
        if (k > 0 && k <= end - src) {
            src += k;
            continue;
        }
        vorn_re_buf_append(out, out_len, cap, run, (size_t)(src - run));
        vorn_re_buf_append(out, out_len, cap, "\357\277\275", 3);
        run = ++src;
    }
    vorn_re_buf_append(out, out_len, cap, run, (size_t)(src - run));
}

/* Appends the text of group g when it exists and took part. */
static inline void vorn_re_append_group(char **out, size_t *out_len, size_t *cap, const char *subject,
                                 int32_t spans[][2], int32_t span_count, int32_t g) {
    if (g < span_count && spans[g][0] >= 0) {
        vorn_re_buf_append(out, out_len, cap, subject + spans[g][0], (size_t)(spans[g][1] - spans[g][0]));
    }
}

/* Appends tmpl with "$$", "$0" to "$9" and "$<name>" replaced; any other
 * "$" stays literal and the byte after it is read on its own. */
static inline void vorn_re_expand_template(char **out, size_t *out_len, size_t *cap, const char *subject,
                                    const char *tmpl, int nsubs, int32_t spans[][2], int32_t span_count,
                                    const char *const *cap_names) {
    const char *last_gt = strrchr(tmpl, '>');
    const char *p = tmpl;
    while (*p != '\0') {
        const char *dollar = strchr(p, '$');
        const char *gt;
        int i;
        if (dollar == NULL) {
            vorn_re_append_text(out, out_len, cap, p, strlen(p));
            return;
        }
        vorn_re_append_text(out, out_len, cap, p, (size_t)(dollar - p));
        p = dollar + 1;
        if (*p == '$') {
            vorn_re_buf_append(out, out_len, cap, "$", 1);
            p++;
        } else if (*p >= '0' && *p <= '9') {
            if (*p - '0' <= nsubs) {
                vorn_re_append_group(out, out_len, cap, subject, spans, span_count, *p - '0');
            }
            p++;
        } else if (*p == '<' && last_gt != NULL && last_gt > p && (gt = strchr(p + 1, '>')) != NULL) {
            size_t n = (size_t)(gt - (p + 1));
            for (i = 0; i < nsubs && cap_names != NULL; i++) {
                if (cap_names[i] != NULL && strlen(cap_names[i]) == n && memcmp(cap_names[i], p + 1, n) == 0) {
                    vorn_re_append_group(out, out_len, cap, subject, spans, span_count, i + 1);
                    break;
                }
            }
            p = gt + 1;
        } else {
            vorn_re_buf_append(out, out_len, cap, "$", 1);
        }
    }
}

/* Every match of prog in subject replaced by the expanded template, with
 * the engine's find-all rule: an empty match steps one character on, and
 * one where the previous match ended is dropped. */
static inline const char *vorn_re_replace_prog(const vorn_regex_program_t *prog, const char *subject, int nsubs,
                                        const char *tmpl, const char *const *cap_names) {
    int32_t slen = vorn_re_subject_len(subject);
    size_t len = 0;
    size_t cap = (size_t)slen + strlen(tmpl) + 1;
    char *out = (char *)vorn_alloc(VORN_KIND_STR, 0, cap);
    int64_t prev = -1;
    int64_t pos = 0;
    int64_t last = 0;
    out[0] = '\0';
    while (pos <= slen) {
        vorn_regex_match_t m;
        int64_t start;
        int64_t end;
        int accept = 1;
        if (!vorn_re_find(prog, subject, slen, (int32_t)pos, &m)) {
            break;
        }
        start = m.spans[0][0];
        end = m.spans[0][1];
        if (start == pos && end == pos) {
            accept = start != prev;
            pos = pos < slen ? vorn_regex_next_start(subject, slen, (int32_t)pos) : (int64_t)slen + 1;
        } else {
            pos = end;
        }
        prev = end;
        if (accept) {
            vorn_re_buf_append(&out, &len, &cap, subject + last, (size_t)(start - last));
            vorn_re_expand_template(&out, &len, &cap, subject, tmpl, nsubs, m.spans, m.span_count, cap_names);
            last = end;
        }
    }
    vorn_re_buf_append(&out, &len, &cap, subject + last, (size_t)(slen - last));
    VORN_HDR(out)->count = (int64_t)len;
    return out;
}

/* vorn_re_replace_prog with a freshly compiled program, which it frees. */
static inline const char *vorn_re_replace_all(vorn_regex_compile_result_t cr, const char *subject, int nsubs,
                                       const char *tmpl, const char *const *cap_names) {
    vorn_regex_program_t *prog = vorn_re_program(cr);
    const char *out = vorn_re_replace_prog(prog, subject, nsubs, tmpl, cap_names);
    vorn_regex_program_free(prog);
    return out;
}

static inline const char *vorn_regex_replace_engine(const char *subject, const char *pattern, int nsubs,
                                             const char *tmpl, const char *const *cap_names) {
    return vorn_re_replace_all(vorn_regex_compile(pattern), subject, nsubs, tmpl, cap_names);
}

static inline const char *vorn_regex_replace_engine_parts(const char *subject, const vorn_regex_part_t *parts,
                                                   int32_t part_count, int nsubs, const char *tmpl,
                                                   const char *const *cap_names) {
    return vorn_re_replace_all(vorn_regex_compile_spliced(parts, part_count), subject, nsubs, tmpl,
                               cap_names);
}

/* ---- Grammar atoms ---------------------------------------------------------- */

static vorn_peg_atom_t *vorn_peg_atoms = NULL; /* the atoms made ready so far */

static inline void vorn_peg_atoms_free(void) {
    while (vorn_peg_atoms != NULL) {
        vorn_peg_atom_t *a = vorn_peg_atoms;
        vorn_peg_atoms = a->next;
        if (a->machine != NULL) {
            vorn_regex_machine_free((vorn_regex_machine_t *)a->machine);
            free(a->machine);
        }
        vorn_regex_program_free(a->prog);
        a->machine = NULL;
        a->prog = NULL;
    }
}

/* Compiles the atom and makes its machine, on its first use. A program the
 * machine cannot run gets none, and matches nowhere. */
static inline void vorn_peg_atom_ready(vorn_peg_atom_t *a) {
    static int registered = 0;
    vorn_regex_compile_result_t cr = vorn_regex_compile(a->pattern);
    vorn_regex_machine_t *m = NULL;
    if (!cr.ok) {
        vorn_panic(cr.msg[0] ? cr.msg : "invalid regex in grammar");
    }
    if (vorn_regex_runnable(cr.prog)) {
        vorn_regex_filter_t f;
        m = (vorn_regex_machine_t *)malloc(sizeof *m);
        if (m == NULL || vorn_regex_machine_init(m, cr.prog, "", 0) != 0) {
            vorn_panic("out of memory");
        }
        vorn_regex_start_filter(cr.prog, &f);
        a->start_mode = f.mode;
        memcpy(a->start_ok, f.ok, sizeof a->start_ok);
    }
    a->machine = m;
    if (!registered) {
        registered = 1;
        atexit(vorn_peg_atoms_free);
    }
    a->prog = cr.prog;
    a->next = vorn_peg_atoms;
    vorn_peg_atoms = a;
}

/* The end of the atom's match starting exactly at pos in the text, or -1. */
static inline int64_t vorn_peg_regex(vorn_peg_atom_t *a, const vorn_peg_in_t *in, int64_t pos) {
    vorn_regex_machine_t *machine;
    vorn_regex_match_t m;
    int32_t len;
    if (a->prog == NULL) {
        vorn_peg_atom_ready(a);
    }
    machine = (vorn_regex_machine_t *)a->machine;
    if (in->len >= (int64_t)INT32_MAX) {
        vorn_panic("regex subject too long");
    }
    len = (int32_t)in->len;
    if (machine == NULL || pos < 0 || pos > len) {
        return -1;
    }
    /* Where no match can begin, the machine is not started. */
    if ((a->start_mode == VORN_RE_START_BYTES && (pos == len || !a->start_ok[(unsigned char)in->s[pos]])) ||
        (a->start_mode == VORN_RE_START_TEXT && pos > 0) ||
        (a->start_mode == VORN_RE_START_LINE && pos > 0 && in->s[pos - 1] != '\n')) {
        return -1;
    }
    /* The machine's memory of dead states holds within one subject until
     * an attempt matches; a later parse, or a call after a match, starts
     * afresh (a state on the matching path is not dead). */
    if (a->parse != vorn_peg_parses) {
        vorn_regex_machine_forget(machine);
        a->parse = vorn_peg_parses;
    }
    machine->s = in->s;
    machine->len = len;
    if (vorn_regex_machine_attempt(machine, vorn_regex_clamp_start(in->s, len, (int32_t)pos), -1, NULL, 0, &m) !=
        VORN_RE_MATCHED) {
        return -1;
    }
    vorn_regex_machine_forget(machine);
    return m.spans[0][0] == pos ? m.spans[0][1] : -1;
}
