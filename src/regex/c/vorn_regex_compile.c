/* vorn_regex_compile.c: the parser and compiler of the regex engine's C twin,
 * carried as text by every generated program after the Unicode tables and the
 * matcher text, whose types and UTF-8 reader it uses (snprintf comes from the
 * program's prelude). vorn_regex_compile and vorn_regex_compile_spliced turn
 * a pattern into the instruction program that vorn_regex_find runs.
 *
 * The parser is recursive descent over the pattern's code points, with the
 * inline flags resolved into the nodes; unlike the host engine it builds each
 * class's code-point ranges while parsing, so the compiler only sorts, merges
 * and case-folds them. Every node and node-owned array of a parse is
 * registered in the parser's arena and freed with it; the program shares
 * nothing with the parse. Errors are sticky: the first one is kept, every
 * parse function returns NULL after it, and callers test p->err after each
 * call. Running out of memory is an error like any other ("out of memory").
 *
 * Limits that keep outside patterns from exhausting the process: group nesting
 * (VORN_REC_MAX_NESTING), capture groups (63, what the match record holds) and
 * the size of the compiled program (VORN_REC_MAX_PROGRAM_SIZE instructions and
 * class ranges, sub-programs included).
 * Tested by tests/unit/c/regex_twin_test.c and tests/unit/ctwin_diff_test.cpp. */

#define VORN_REC_EOF (-1)
#define VORN_REC_MSG_CAP 160
#define VORN_REC_MAX_NESTING 1000
#define VORN_REC_MAX_CAPTURES 63
#define VORN_REC_MAX_PROGRAM_SIZE (1 << 20)
#define VORN_REC_SPLICE_MARKER 0xE000

/* Node kinds. */
enum {
    VORN_REC_EMPTY = 0,      /* nothing; also what an inline flag group leaves */
    VORN_REC_LITERAL = 1,    /* rune, fold */
    VORN_REC_ANY = 2,        /* dot_all */
    VORN_REC_ANCHOR = 3,     /* anchor_kind, multiline, ascii */
    VORN_REC_CLASS = 4,      /* cls_*: brackets, and shorthands and properties outside them */
    VORN_REC_CONCAT = 5,     /* subs, sub_count */
    VORN_REC_ALTERNATE = 6,  /* subs, sub_count */
    VORN_REC_QUANTIFIER = 7, /* sub, qmin, qmax (-1: no bound), greedy */
    VORN_REC_BACKREF = 8,    /* backref_index, fold */
    VORN_REC_GROUP = 9,      /* sub, cap, index */
    VORN_REC_ATOMIC = 10,    /* sub */
    VORN_REC_LOOKAROUND = 11,/* sub, look_kind, look_minw, look_maxw */
    VORN_REC_GRAPHEME = 12,  /* \X */
    VORN_REC_RGI_EMOJI = 13, /* \p{RGI_Emoji} outside brackets */
    VORN_REC_SPLICE = 14     /* sub: a spliced pattern without its captures */
};

enum {
    VORN_REC_SH_DIGIT = 0,
    VORN_REC_SH_NOT_DIGIT = 1,
    VORN_REC_SH_WORD = 2,
    VORN_REC_SH_NOT_WORD = 3,
    VORN_REC_SH_SPACE = 4,
    VORN_REC_SH_NOT_SPACE = 5
};

enum {
    VORN_REC_ANCHOR_BEGIN_LINE = 0,     /* ^ */
    VORN_REC_ANCHOR_END_LINE = 1,       /* $ */
    VORN_REC_ANCHOR_BEGIN_TEXT = 2,     /* \A */
    VORN_REC_ANCHOR_END_TEXT = 3,       /* \z */
    VORN_REC_ANCHOR_END_TEXT_ABS = 4,   /* \Z */
    VORN_REC_ANCHOR_WORD_BOUNDARY = 5,  /* \b */
    VORN_REC_ANCHOR_NON_WORD_BOUNDARY = 6 /* \B */
};

/* The five inline flags; each alternation works on its own copy. */
typedef struct {
    int fold;      /* i */
    int multiline; /* m */
    int dot_all;   /* s */
    int ascii;     /* a */
    int verbose;   /* x */
} vorn_rec_flags_t;

/* One syntax-tree node; only the fields of its kind are set. A class with
 * cls_raw holds a finished range list (a shorthand or property outside
 * brackets); otherwise the compiler sorts, merges and, with cls_fold, folds. */
typedef struct vorn_rec_node {
    int kind;
    int32_t rune;
    int fold;
    int dot_all;
    int anchor_kind;
    int multiline;
    int ascii;
    int cls_negated;
    int cls_fold;
    int cls_raw;
    vorn_regex_range_t *cls_ranges;
    int32_t cls_range_count;
    struct vorn_rec_node **subs;
    int32_t sub_count;
    struct vorn_rec_node *sub;
    int qmin;
    int qmax;
    int greedy;
    int backref_index;
    int cap;
    int index;
    int look_kind;
    int look_minw;
    int look_maxw;
} vorn_rec_node_t;

/* The state of one parse. */
typedef struct {
    int32_t *src; /* the pattern as code points */
    int32_t len;
    int32_t pos;
    int32_t num_cap;
    int32_t **names; /* named groups so far: code points, length, group number */
    int32_t *name_lens;
    int32_t *name_indexes;
    int32_t name_count;
    int32_t name_cap;
    int err;
    char msg[VORN_REC_MSG_CAP];
    int32_t err_pos;
    vorn_rec_flags_t flags;  /* handed from an inline flag group ... */
    int inline_flag_applied; /* ... to the enclosing concatenation */
    vorn_rec_node_t **splices;
    int32_t splice_count;
    void **allocs; /* every node and node-owned array, for teardown */
    int32_t alloc_count;
    int32_t alloc_cap;
    int32_t depth;         /* groups open around the position */
    int32_t cap_limit_pos; /* the "(" of the first group past the limit */
} vorn_rec_parser_t;

/* A growable range list: 8 entries first, then doubling. */
typedef struct {
    vorn_regex_range_t *data;
    int32_t count;
    int32_t cap;
} vorn_rec_ranges_t;

typedef struct {
    int ok;
    int32_t pos;
    char msg[VORN_REC_MSG_CAP];
    vorn_regex_program_t *prog;
} vorn_regex_compile_result_t;

/* One piece of a spliced literal: pattern text, or (pattern not NULL) the
 * source of a spliced regex, inserted as one atom without its captures. */
typedef struct {
    const char *text;
    const char *pattern;
} vorn_regex_part_t;

/* ---- Parser utilities ------------------------------------------------------ */

static inline void vorn_rec_set_error(vorn_rec_parser_t *p, int32_t pos, const char *msg) {
    size_t n;
    if (p->err) {
        return;
    }
    n = strlen(msg);
    if (n > VORN_REC_MSG_CAP - 1) {
        n = VORN_REC_MSG_CAP - 1;
    }
    p->err = 1;
    p->err_pos = pos;
    memcpy(p->msg, msg, n);
    p->msg[n] = '\0';
}

static inline void *vorn_rec_out_of_memory(vorn_rec_parser_t *p) {
    vorn_rec_set_error(p, 0, "out of memory");
    return NULL;
}

static inline int32_t vorn_rec_at(const vorn_rec_parser_t *p, int32_t k) {
    int64_t i = (int64_t)p->pos + k;
    return i >= 0 && i < p->len ? p->src[i] : VORN_REC_EOF;
}

static inline int32_t vorn_rec_peek(const vorn_rec_parser_t *p) {
    return vorn_rec_at(p, 0);
}

static inline int vorn_rec_is_space(int32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == ' ';
}

static inline int vorn_rec_is_digit(int32_t c) {
    return c >= '0' && c <= '9';
}

static inline int vorn_rec_is_ascii_letter(int32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static inline int vorn_rec_is_name_char(int32_t c) {
    return c == '_' || vorn_rec_is_ascii_letter(c) || vorn_rec_is_digit(c);
}

static inline int vorn_rec_is_hex(int32_t c) {
    return vorn_rec_is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

static inline int32_t vorn_rec_hex_val(int32_t c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

/* Skips white space and # comments under the verbose flag. */
static inline void vorn_rec_skip_verbose(vorn_rec_parser_t *p, vorn_rec_flags_t flags) {
    if (!flags.verbose) {
        return;
    }
    for (;;) {
        int32_t c = vorn_rec_peek(p);
        if (vorn_rec_is_space(c)) {
            p->pos++;
        } else if (c == '#') {
            while (vorn_rec_peek(p) != VORN_REC_EOF && vorn_rec_peek(p) != '\n') {
                p->pos++;
            }
        } else {
            return;
        }
    }
}

/* Registers ptr (a fresh allocation, NULL when it failed) in the arena. */
static inline void *vorn_rec_track(vorn_rec_parser_t *p, void *ptr) {
    if (ptr == NULL) {
        return vorn_rec_out_of_memory(p);
    }
    if (p->alloc_count == p->alloc_cap) {
        void *grown = vorn_regex_grow(p->allocs, &p->alloc_cap, sizeof *p->allocs, 16);
        if (grown == NULL) {
            VORN_RE_FREE(ptr);
            return vorn_rec_out_of_memory(p);
        }
        p->allocs = (void **)grown;
    }
    p->allocs[p->alloc_count++] = ptr;
    return ptr;
}

static inline vorn_rec_node_t *vorn_rec_new(vorn_rec_parser_t *p, int kind) {
    vorn_rec_node_t *n = (vorn_rec_node_t *)vorn_regex_alloc(sizeof *n);
    if (n != NULL) {
        memset(n, 0, sizeof *n);
        n->kind = kind;
    }
    return (vorn_rec_node_t *)vorn_rec_track(p, n);
}

/* A node of kind with body sub (a group, atomic group, lookaround, splice). */
static inline vorn_rec_node_t *vorn_rec_wrap(vorn_rec_parser_t *p, int kind, vorn_rec_node_t *sub) {
    vorn_rec_node_t *n;
    if (p->err) {
        return NULL;
    }
    n = vorn_rec_new(p, kind);
    if (n != NULL) {
        n->sub = sub;
    }
    return n;
}

/* ---- Range lists -------------------------------------------------------------- */

static inline int vorn_rec_ranges_push(vorn_rec_parser_t *p, vorn_rec_ranges_t *rl, int32_t lo, int32_t hi) {
    if (rl->count == rl->cap) {
        void *grown = vorn_regex_grow(rl->data, &rl->cap, sizeof *rl->data, 8);
        if (grown == NULL) {
            vorn_rec_out_of_memory(p);
            return -1;
        }
        rl->data = (vorn_regex_range_t *)grown;
    }
    rl->data[rl->count].lo = lo;
    rl->data[rl->count].hi = hi;
    rl->count++;
    return 0;
}

static inline int vorn_rec_ranges_append_table(vorn_rec_parser_t *p, vorn_rec_ranges_t *rl,
                                        const vorn_rune_range_t *t, int32_t count) {
    int32_t i;
    for (i = 0; i < count; i++) {
        if (vorn_rec_ranges_push(p, rl, t[i].lo, t[i].hi) != 0) {
            return -1;
        }
    }
    return 0;
}

static inline int vorn_rec_ranges_append_word(vorn_rec_parser_t *p, vorn_rec_ranges_t *rl) {
    return vorn_rec_ranges_append_table(p, rl, vorn_word_ranges, vorn_word_range_count);
}

/* Everything from U+0000 to VORN_MAX_RUNE outside base (ascending by lo). */
static inline int vorn_rec_ranges_append_complement(vorn_rec_parser_t *p, vorn_rec_ranges_t *rl,
                                             const vorn_rune_range_t *base, int32_t count) {
    int32_t next = 0;
    int32_t i;
    for (i = 0; i < count; i++) {
        if (base[i].lo > next && vorn_rec_ranges_push(p, rl, next, base[i].lo - 1) != 0) {
            return -1;
        }
        if (base[i].hi + 1 > next) {
            next = base[i].hi + 1;
        }
    }
    if (next <= VORN_MAX_RUNE) {
        return vorn_rec_ranges_push(p, rl, next, VORN_MAX_RUNE);
    }
    return 0;
}

static inline void vorn_rec_ranges_free(vorn_rec_ranges_t *rl) {
    VORN_RE_FREE(rl->data);
    rl->data = NULL;
    rl->count = 0;
    rl->cap = 0;
}

/* ---- Shorthands and POSIX sets ------------------------------------------------- */

static const vorn_rune_range_t vorn_rec_ascii_digit[] = {{'0', '9'}};
static const vorn_rune_range_t vorn_rec_ascii_word[] = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
static const vorn_rune_range_t vorn_rec_ascii_space[] = {
    {0x09, 0x09}, {0x0A, 0x0A}, {0x0B, 0x0B}, {0x0C, 0x0C}, {0x0D, 0x0D}, {0x20, 0x20}};

/* The fourteen POSIX classes, each set in ascending order (word puts "_"
 * between the upper and the lower case letters). */
typedef struct {
    const char *name;
    vorn_rune_range_t ranges[4];
    int32_t count;
} vorn_rec_posix_t;

static const vorn_rec_posix_t vorn_rec_posix_classes[] = {
    {"alnum", {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}, 3},
    {"alpha", {{'A', 'Z'}, {'a', 'z'}}, 2},
    {"ascii", {{0x00, 0x7F}}, 1},
    {"blank", {{0x09, 0x09}, {0x20, 0x20}}, 2},
    {"cntrl", {{0x00, 0x1F}, {0x7F, 0x7F}}, 2},
    {"digit", {{'0', '9'}}, 1},
    {"graph", {{0x21, 0x7E}}, 1},
    {"lower", {{'a', 'z'}}, 1},
    {"print", {{0x20, 0x7E}}, 1},
    {"punct", {{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7E}}, 4},
    {"space", {{0x09, 0x0A}, {0x0C, 0x0D}, {0x20, 0x20}}, 3},
    {"upper", {{'A', 'Z'}}, 1},
    {"word", {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}, 4},
    {"xdigit", {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}, 3},
};

/* The shorthand kind of the letter after a backslash, or -1. */
static inline int vorn_rec_shorthand_kind(int32_t c) {
    switch (c) {
    case 'd': return VORN_REC_SH_DIGIT;
    case 'D': return VORN_REC_SH_NOT_DIGIT;
    case 'w': return VORN_REC_SH_WORD;
    case 'W': return VORN_REC_SH_NOT_WORD;
    case 's': return VORN_REC_SH_SPACE;
    case 'S': return VORN_REC_SH_NOT_SPACE;
    default: return -1;
    }
}

static inline int vorn_rec_shorthand_negated(int kind) {
    return kind == VORN_REC_SH_NOT_DIGIT || kind == VORN_REC_SH_NOT_WORD || kind == VORN_REC_SH_NOT_SPACE;
}

/* The set of \d, \w or \s (whatever the case of kind), ascending. */
static inline void vorn_rec_shorthand_base(int kind, int ascii, const vorn_rune_range_t **ranges, int32_t *count) {
    const vorn_unicode_table_t *t = NULL;
    *ranges = NULL;
    *count = 0;
    switch (kind / 2) {
    case 0:
        if (ascii) {
            *ranges = vorn_rec_ascii_digit;
            *count = 1;
            return;
        }
        t = vorn_unicode_property("Nd");
        break;
    case 1:
        if (ascii) {
            *ranges = vorn_rec_ascii_word;
            *count = 4;
            return;
        }
        *ranges = vorn_word_ranges;
        *count = vorn_word_range_count;
        return;
    default:
        if (ascii) {
            *ranges = vorn_rec_ascii_space;
            *count = 6;
            return;
        }
        t = vorn_unicode_property("White_Space");
        break;
    }
    if (t != NULL) {
        *ranges = t->ranges;
        *count = t->count;
    }
}

static inline int vorn_rec_append_shorthand_base(vorn_rec_parser_t *p, vorn_rec_ranges_t *rl, int kind, int ascii) {
    const vorn_rune_range_t *base;
    int32_t count;
    vorn_rec_shorthand_base(kind, ascii, &base, &count);
    if (base == vorn_word_ranges) {
        return vorn_rec_ranges_append_word(p, rl);
    }
    return vorn_rec_ranges_append_table(p, rl, base, count);
}

/* A shorthand inside brackets: its set, or the complement for \D \W \S. */
static inline int vorn_rec_append_class_shorthand(vorn_rec_parser_t *p, vorn_rec_ranges_t *rl, int kind, int ascii) {
    const vorn_rune_range_t *base;
    int32_t count;
    if (!vorn_rec_shorthand_negated(kind)) {
        return vorn_rec_append_shorthand_base(p, rl, kind, ascii);
    }
    vorn_rec_shorthand_base(kind, ascii, &base, &count);
    return vorn_rec_ranges_append_complement(p, rl, base, count);
}

/* ---- Property names ------------------------------------------------------------ */

/* Loose comparison of code points with a canonical (ASCII) name: spaces,
 * underscores and hyphens skipped, ASCII letters compared without case, and
 * U+0130 and U+212A read as the i and k they lower-case to. */
static inline int vorn_rec_loose_name_eq(const int32_t *name, int32_t len, const char *canon) {
    int32_t i = 0;
    size_t j = 0;
    for (;;) {
        int32_t a;
        int32_t b;
        while (i < len && (name[i] == ' ' || name[i] == '_' || name[i] == '-')) {
            i++;
        }
        while (canon[j] == ' ' || canon[j] == '_' || canon[j] == '-') {
            j++;
        }
        if (i == len || canon[j] == '\0') {
            return i == len && canon[j] == '\0';
        }
        a = name[i++];
        b = (unsigned char)canon[j++];
        if (a >= 'A' && a <= 'Z') {
            a += 'a' - 'A';
        } else if (a == 0x130) {
            a = 'i';
        } else if (a == 0x212A) {
            a = 'k';
        }
        if (b >= 'A' && b <= 'Z') {
            b += 'a' - 'A';
        }
        if (a != b) {
            return 0;
        }
    }
}

/* Resolves a property name: 0 with *table set (NULL and *is_rgi set for
 * RGI_Emoji), or -1 when nothing matches. */
static inline int vorn_rec_resolve_property(const int32_t *name, int32_t len, const vorn_unicode_table_t **table,
                                     int *is_rgi) {
    int32_t eq = 0;
    int32_t i;
    *table = NULL;
    *is_rgi = 0;
    while (eq < len && name[eq] != '=') {
        eq++;
    }
    if (eq < len) {
        if (!vorn_rec_loose_name_eq(name, eq, "script") && !vorn_rec_loose_name_eq(name, eq, "sc")) {
            return -1;
        }
        for (i = 0; i < vorn_unicode_script_name_count; i++) {
            if (vorn_rec_loose_name_eq(name + eq + 1, len - eq - 1, vorn_unicode_script_names[i])) {
                *table = vorn_unicode_property(vorn_unicode_script_names[i]);
                return *table != NULL ? 0 : -1;
            }
        }
        return -1;
    }
    if (vorn_rec_loose_name_eq(name, len, "RGI_Emoji")) {
        *is_rgi = 1;
        return 0;
    }
    for (i = 0; i < vorn_unicode_property_count; i++) {
        if (vorn_rec_loose_name_eq(name, len, vorn_unicode_properties[i].name)) {
            *table = &vorn_unicode_properties[i];
            return 0;
        }
    }
    return -1;
}

/* Appends the UTF-8 of r to buf (holding *n bytes), as far as it fits. */
static inline void vorn_rec_msg_append_rune(char *buf, size_t *n, int32_t r) {
    unsigned char enc[4];
    size_t k = 0;
    size_t i;
    uint32_t u = (uint32_t)r;
    if (u < 0x80) {
        enc[k++] = (unsigned char)u;
    } else if (u < 0x800) {
        enc[k++] = (unsigned char)(0xC0 | (u >> 6));
        enc[k++] = (unsigned char)(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        enc[k++] = (unsigned char)(0xE0 | (u >> 12));
        enc[k++] = (unsigned char)(0x80 | ((u >> 6) & 0x3F));
        enc[k++] = (unsigned char)(0x80 | (u & 0x3F));
    } else {
        enc[k++] = (unsigned char)(0xF0 | ((u >> 18) & 0x07));
        enc[k++] = (unsigned char)(0x80 | ((u >> 12) & 0x3F));
        enc[k++] = (unsigned char)(0x80 | ((u >> 6) & 0x3F));
        enc[k++] = (unsigned char)(0x80 | (u & 0x3F));
    }
    for (i = 0; i < k && *n < VORN_REC_MSG_CAP - 1; i++) {
        buf[(*n)++] = (char)enc[i];
    }
    buf[*n] = '\0';
}

/* "unknown Unicode property" and the name as written, quoted raw. */
static inline void vorn_rec_unknown_property(vorn_rec_parser_t *p, int32_t backslash, const int32_t *name, int32_t len) {
    char buf[VORN_REC_MSG_CAP];
    size_t n = (size_t)snprintf(buf, sizeof buf, "unknown Unicode property \"");
    int32_t i;
    for (i = 0; i < len; i++) {
        vorn_rec_msg_append_rune(buf, &n, name[i]);
    }
    vorn_rec_msg_append_rune(buf, &n, '"');
    vorn_rec_set_error(p, backslash, buf);
}

/* A message made of prefix and the capture name src[from, from + len) in
 * double quotes (capture names are ASCII). */
static inline void vorn_rec_set_name_error(vorn_rec_parser_t *p, int32_t pos, const char *prefix, int32_t from,
                                    int32_t len) {
    char buf[VORN_REC_MSG_CAP];
    size_t n = (size_t)snprintf(buf, sizeof buf, "%s\"", prefix);
    int32_t i;
    for (i = 0; i < len; i++) {
        vorn_rec_msg_append_rune(buf, &n, p->src[from + i]);
    }
    vorn_rec_msg_append_rune(buf, &n, '"');
    vorn_rec_set_error(p, pos, buf);
}

static inline void vorn_rec_set_unknown_name_error(vorn_rec_parser_t *p, int32_t pos, int32_t from, int32_t len) {
    vorn_rec_set_name_error(p, pos, "unknown capture name ", from, len);
}

/* ---- Parser -------------------------------------------------------------------- */

static inline vorn_rec_node_t *vorn_rec_parse_alternate(vorn_rec_parser_t *p, vorn_rec_flags_t flags);
static inline vorn_rec_node_t *vorn_rec_parse_class(vorn_rec_parser_t *p, vorn_rec_flags_t flags);

/* A concatenation or alternation node owning the first count entries of items
 * (which it takes over, or frees on failure). */
static inline vorn_rec_node_t *vorn_rec_list_node(vorn_rec_parser_t *p, int kind, vorn_rec_node_t **items,
                                           int32_t count) {
    vorn_rec_node_t *n;
    if (vorn_rec_track(p, items) == NULL) {
        return NULL;
    }
    n = vorn_rec_new(p, kind);
    if (n != NULL) {
        n->subs = items;
        n->sub_count = count;
    }
    return n;
}

/* Appends item to a growable node list; frees the list when memory runs out. */
static inline int vorn_rec_list_push(vorn_rec_parser_t *p, vorn_rec_node_t ***items, int32_t *count, int32_t *cap,
                              vorn_rec_node_t *item) {
    if (*count == *cap) {
        void *grown = vorn_regex_grow(*items, cap, sizeof **items, 4);
        if (grown == NULL) {
            VORN_RE_FREE(*items);
            *items = NULL;
            vorn_rec_out_of_memory(p);
            return -1;
        }
        *items = (vorn_rec_node_t **)grown;
    }
    (*items)[(*count)++] = item;
    return 0;
}

/* Reads a decimal number of src[from, to) into *out; 0 when it does not fit
 * 64 bits. */
static inline int vorn_rec_read_count(const vorn_rec_parser_t *p, int32_t from, int32_t to, int64_t *out) {
    int64_t v = 0;
    int32_t i;
    for (i = from; i < to; i++) {
        int32_t d = p->src[i] - '0';
        if (v > (INT64_MAX - d) / 10) {
            return 0;
        }
        v = v * 10 + d;
    }
    *out = v;
    return 1;
}

/* counted: "{" digits ("," digits?)? "}" at the position, nothing between.
 * Gives its length (not moving), or -1 when there is none; *hi is -1 for no
 * upper bound. A number that does not fit 64 bits makes it no repetition. */
static inline int32_t vorn_rec_scan_counted(const vorn_rec_parser_t *p, int64_t *lo, int64_t *hi) {
    int32_t i = p->pos;
    int32_t from;
    if (vorn_rec_peek(p) != '{') {
        return -1;
    }
    from = ++i;
    while (i < p->len && vorn_rec_is_digit(p->src[i])) {
        i++;
    }
    if (i == from || !vorn_rec_read_count(p, from, i, lo)) {
        return -1;
    }
    *hi = *lo;
    if (i < p->len && p->src[i] == ',') {
        from = ++i;
        while (i < p->len && vorn_rec_is_digit(p->src[i])) {
            i++;
        }
        if (i == from) {
            *hi = -1;
        } else if (!vorn_rec_read_count(p, from, i, hi)) {
            return -1;
        }
    }
    if (i >= p->len || p->src[i] != '}') {
        return -1;
    }
    return i + 1 - p->pos;
}

static inline int vorn_rec_peek_counted(const vorn_rec_parser_t *p) {
    int64_t lo;
    int64_t hi;
    return vorn_rec_scan_counted(p, &lo, &hi) >= 0;
}

static inline int vorn_rec_quantifiable(const vorn_rec_node_t *n) {
    return n->kind != VORN_REC_ANCHOR;
}

/* A repetition count kept in 32 bits: larger ones (which no program could
 * hold anyway) saturate. */
static inline int vorn_rec_clamp_count(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : (int)v;
}

/* quantifier: ("*" | "+" | "?" | counted) ("+" | "?")? after an atom */
static inline vorn_rec_node_t *vorn_rec_maybe_quantifier(vorn_rec_parser_t *p, vorn_rec_node_t *atom,
                                                 vorn_rec_flags_t flags) {
    int32_t q;
    int64_t lo = 0;
    int64_t hi = -1;
    int greedy = 1;
    int possessive = 0;
    vorn_rec_node_t *n;
    vorn_rec_skip_verbose(p, flags);
    q = p->pos;
    switch (vorn_rec_peek(p)) {
    case '*': p->pos++; break;
    case '+': lo = 1; p->pos++; break;
    case '?': hi = 1; p->pos++; break;
    default: {
        int32_t n_len = vorn_rec_scan_counted(p, &lo, &hi);
        if (n_len < 0) {
            return atom;
        }
        p->pos += n_len;
    }
    }
    if (!vorn_rec_quantifiable(atom)) {
        vorn_rec_set_error(p, q, "missing argument to repetition operator");
        return NULL;
    }
    if (hi != -1 && hi < lo) {
        vorn_rec_set_error(p, q, "invalid repetition count");
        return NULL;
    }
    vorn_rec_skip_verbose(p, flags);
    if (vorn_rec_peek(p) == '+') {
        possessive = 1;
        p->pos++;
    } else if (vorn_rec_peek(p) == '?') {
        greedy = 0;
        p->pos++;
    }
    vorn_rec_skip_verbose(p, flags);
    if (vorn_rec_peek(p) == '*' || vorn_rec_peek(p) == '+' || vorn_rec_peek(p) == '?' ||
        vorn_rec_peek_counted(p)) {
        vorn_rec_set_error(p, p->pos, "bad repetition operator");
        return NULL;
    }
    n = vorn_rec_wrap(p, VORN_REC_QUANTIFIER, atom);
    if (n == NULL) {
        return NULL;
    }
    n->qmin = vorn_rec_clamp_count(lo);
    n->qmax = hi == -1 ? -1 : vorn_rec_clamp_count(hi);
    n->greedy = greedy;
    return possessive ? vorn_rec_wrap(p, VORN_REC_ATOMIC, n) : n;
}

/* The body of a group and its ")"; open is the group's "(". */
static inline vorn_rec_node_t *vorn_rec_parse_body(vorn_rec_parser_t *p, vorn_rec_flags_t flags, int32_t open) {
    vorn_rec_node_t *body = vorn_rec_parse_alternate(p, flags);
    if (p->err) {
        return NULL;
    }
    if (vorn_rec_peek(p) != ')') {
        vorn_rec_set_error(p, open, "missing closing )");
        return NULL;
    }
    p->pos++;
    return body;
}

/* Takes the next group number; the first number past the limit is noted,
 * and the compile fails there unless the parse fails first. */
static inline int32_t vorn_rec_open_capture(vorn_rec_parser_t *p, int32_t open) {
    p->num_cap++;
    if (p->num_cap == VORN_REC_MAX_CAPTURES + 1) {
        p->cap_limit_pos = open;
    }
    return p->num_cap;
}

static inline vorn_rec_node_t *vorn_rec_capture_group(vorn_rec_parser_t *p, vorn_rec_flags_t flags, int32_t open,
                                              int32_t index) {
    vorn_rec_node_t *n = vorn_rec_wrap(p, VORN_REC_GROUP, vorn_rec_parse_body(p, flags, open));
    if (n != NULL) {
        n->cap = 1;
        n->index = index;
    }
    return n;
}

/* Widths of a subtree in code points, saturating at INT32_MAX. */
typedef struct {
    int64_t min;
    int64_t max;
    int bounded;
} vorn_rec_width_t;

static inline int64_t vorn_rec_sat(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v;
}

static inline vorn_rec_width_t vorn_rec_ast_width(const vorn_rec_node_t *n) {
    vorn_rec_width_t w = {0, 0, 1};
    vorn_rec_width_t e;
    int32_t i;
    switch (n->kind) {
    case VORN_REC_EMPTY:
    case VORN_REC_ANCHOR:
        return w;
    case VORN_REC_LITERAL:
    case VORN_REC_ANY:
    case VORN_REC_CLASS:
        w.min = w.max = 1;
        return w;
    case VORN_REC_GRAPHEME:
    case VORN_REC_RGI_EMOJI:
        w.min = 1;
        w.max = -1;
        w.bounded = 0;
        return w;
    case VORN_REC_CONCAT:
        for (i = 0; i < n->sub_count; i++) {
            e = vorn_rec_ast_width(n->subs[i]);
            w.min = vorn_rec_sat(w.min + e.min);
            w.max = vorn_rec_sat(w.max + e.max);
            w.bounded = w.bounded && e.bounded;
        }
        return w;
    case VORN_REC_ALTERNATE:
        for (i = 0; i < n->sub_count; i++) {
            e = vorn_rec_ast_width(n->subs[i]);
            if (i == 0 || e.min < w.min) {
                w.min = e.min;
            }
            if (i == 0 || e.max > w.max) {
                w.max = e.max;
            }
            w.bounded = w.bounded && e.bounded;
        }
        return w;
    case VORN_REC_QUANTIFIER:
        e = vorn_rec_ast_width(n->sub);
        w.min = vorn_rec_sat(e.min * n->qmin);
        w.max = n->qmax == -1 ? -1 : vorn_rec_sat(e.max * n->qmax);
        w.bounded = e.bounded && n->qmax != -1;
        return w;
    case VORN_REC_GROUP:
    case VORN_REC_ATOMIC:
    case VORN_REC_LOOKAROUND:
    case VORN_REC_SPLICE:
        return vorn_rec_ast_width(n->sub);
    default:
        w.bounded = 0;
        return w;
    }
}

static inline vorn_rec_node_t *vorn_rec_lookaround(vorn_rec_parser_t *p, vorn_rec_flags_t flags, int32_t open,
                                           int kind, int32_t skip) {
    vorn_rec_node_t *n;
    p->pos += skip;
    vorn_rec_skip_verbose(p, flags);
    n = vorn_rec_wrap(p, VORN_REC_LOOKAROUND, vorn_rec_parse_body(p, flags, open));
    if (n == NULL) {
        return NULL;
    }
    n->look_kind = kind;
    if (kind == VORN_RE_LOOK_BEHIND_POS || kind == VORN_RE_LOOK_BEHIND_NEG) {
        vorn_rec_width_t w = vorn_rec_ast_width(n->sub);
        if (!w.bounded) {
            vorn_rec_set_error(p, open, "lookbehind requires bounded width");
            return NULL;
        }
        n->look_minw = (int)w.min;
        n->look_maxw = (int)w.max;
    }
    return n;
}

/* The group number of a name, or -1. */
static inline int32_t vorn_rec_find_name(const vorn_rec_parser_t *p, int32_t from, int32_t len) {
    int32_t i;
    for (i = 0; i < p->name_count; i++) {
        if (p->name_lens[i] == len && memcmp(p->names[i], p->src + from, (size_t)len * sizeof(int32_t)) == 0) {
            return p->name_indexes[i];
        }
    }
    return -1;
}

/* Checks the name src[from, from + len) of the group opened at open and
 * records it for group number index; 0, or -1 after an error. */
static inline int vorn_rec_record_name(vorn_rec_parser_t *p, int32_t open, int32_t from, int32_t len, int32_t index) {
    int32_t *copy;
    if (len == 0) {
        vorn_rec_set_error(p, open, "empty capture name");
        return -1;
    }
    if (vorn_rec_is_digit(p->src[from])) {
        vorn_rec_set_error(p, from, "capture name must not start with a digit");
        return -1;
    }
    if (vorn_rec_find_name(p, from, len) >= 0) {
        vorn_rec_set_name_error(p, open, "duplicate capture name ", from, len);
        return -1;
    }
    if (p->name_count == p->name_cap) {
        int32_t cap = p->name_cap;
        int32_t cap2 = p->name_cap;
        int32_t cap3 = p->name_cap;
        void *names = vorn_regex_grow(p->names, &cap, sizeof *p->names, 4);
        void *lens;
        void *indexes;
        if (names != NULL) {
            p->names = (int32_t **)names;
        }
        lens = names == NULL ? NULL : vorn_regex_grow(p->name_lens, &cap2, sizeof *p->name_lens, 4);
        if (lens != NULL) {
            p->name_lens = (int32_t *)lens;
        }
        indexes = lens == NULL ? NULL : vorn_regex_grow(p->name_indexes, &cap3, sizeof *p->name_indexes, 4);
        if (indexes == NULL) {
            vorn_rec_out_of_memory(p);
            return -1;
        }
        p->name_indexes = (int32_t *)indexes;
        p->name_cap = cap;
    }
    copy = vorn_regex_clone_i32(p->src + from, len);
    if (copy == NULL) {
        vorn_rec_out_of_memory(p);
        return -1;
    }
    p->names[p->name_count] = copy;
    p->name_lens[p->name_count] = len;
    p->name_indexes[p->name_count] = index;
    p->name_count++;
    return 0;
}

/* Scans a capture name from start up to ">": its length, or -1 after an
 * error (missing is the message for reaching ")" or the end, at missing_pos). */
static inline int32_t vorn_rec_scan_name(vorn_rec_parser_t *p, int32_t start, const char *missing, int32_t missing_pos) {
    int32_t i;
    for (i = start;; i++) {
        int32_t c = i < p->len ? p->src[i] : VORN_REC_EOF;
        if (c == '>') {
            return i - start;
        }
        if (c == ')' || c == VORN_REC_EOF) {
            vorn_rec_set_error(p, missing_pos, missing);
            return -1;
        }
        if (!vorn_rec_is_name_char(c)) {
            vorn_rec_set_error(p, i, "invalid character in capture name");
            return -1;
        }
    }
}

/* named: "<" name ">" body ")", at the "<" */
static inline vorn_rec_node_t *vorn_rec_parse_named_group(vorn_rec_parser_t *p, vorn_rec_flags_t flags, int32_t open) {
    int32_t from = p->pos + 1;
    int32_t len = vorn_rec_scan_name(p, from, "missing closing > in named group", open);
    if (len < 0) {
        return NULL;
    }
    p->pos = from + len + 1;
    vorn_rec_skip_verbose(p, flags);
    if (vorn_rec_record_name(p, open, from, len, p->num_cap + 1) != 0) {
        return NULL;
    }
    return vorn_rec_capture_group(p, flags, open, vorn_rec_open_capture(p, open));
}

/* flags: [imsxa]* ("-" [imsxa]*)? (")" | ":" body ")"), after "(?" */
static inline vorn_rec_node_t *vorn_rec_parse_flag_group(vorn_rec_parser_t *p, vorn_rec_flags_t flags, int32_t open) {
    vorn_rec_flags_t work = flags;
    int clearing = 0;
    int letter_after_dash = 0;
    for (;;) {
        int32_t c;
        int *flag = NULL;
        vorn_rec_skip_verbose(p, work);
        c = vorn_rec_peek(p);
        switch (c) {
        case VORN_REC_EOF:
            vorn_rec_set_error(p, open, "missing closing )");
            return NULL;
        case ')':
            if (clearing && !letter_after_dash) {
                vorn_rec_set_error(p, p->pos, "invalid flag group");
                return NULL;
            }
            p->pos++;
            p->flags = work;
            p->inline_flag_applied = 1;
            return vorn_rec_new(p, VORN_REC_EMPTY);
        case ':':
            p->pos++;
            vorn_rec_skip_verbose(p, work);
            return vorn_rec_wrap(p, VORN_REC_GROUP, vorn_rec_parse_body(p, work, open));
        case '-':
            if (clearing) {
                vorn_rec_set_error(p, p->pos, "invalid flag group");
                return NULL;
            }
            clearing = 1;
            p->pos++;
            continue;
        case 'U':
            vorn_rec_set_error(p, p->pos, "the (?U) flag is not supported in v0");
            return NULL;
        case 'i': flag = &work.fold; break;
        case 'm': flag = &work.multiline; break;
        case 's': flag = &work.dot_all; break;
        case 'x': flag = &work.verbose; break;
        case 'a': flag = &work.ascii; break;
        default:
            vorn_rec_set_error(p, p->pos, "invalid flag in group");
            return NULL;
        }
        *flag = !clearing;
        letter_after_dash = clearing;
        p->pos++;
    }
}

/* special: ":" | "=" | "!" | ">" | "<=" | "<!" | "<" name | "P<" name | flags,
 * after "(?" */
static inline vorn_rec_node_t *vorn_rec_parse_group_special(vorn_rec_parser_t *p, vorn_rec_flags_t flags, int32_t open) {
    int32_t c;
    vorn_rec_skip_verbose(p, flags);
    c = vorn_rec_peek(p);
    switch (c) {
    case ':':
        p->pos++;
        vorn_rec_skip_verbose(p, flags);
        return vorn_rec_wrap(p, VORN_REC_GROUP, vorn_rec_parse_body(p, flags, open));
    case '=': return vorn_rec_lookaround(p, flags, open, VORN_RE_LOOK_AHEAD_POS, 1);
    case '!': return vorn_rec_lookaround(p, flags, open, VORN_RE_LOOK_AHEAD_NEG, 1);
    case '>':
        p->pos++;
        vorn_rec_skip_verbose(p, flags);
        return vorn_rec_wrap(p, VORN_REC_ATOMIC, vorn_rec_parse_body(p, flags, open));
    case '<':
        if (vorn_rec_at(p, 1) == '=') {
            return vorn_rec_lookaround(p, flags, open, VORN_RE_LOOK_BEHIND_POS, 2);
        }
        if (vorn_rec_at(p, 1) == '!') {
            return vorn_rec_lookaround(p, flags, open, VORN_RE_LOOK_BEHIND_NEG, 2);
        }
        return vorn_rec_parse_named_group(p, flags, open);
    case 'P':
        if (vorn_rec_at(p, 1) != '<') {
            vorn_rec_set_error(p, open, "invalid named group syntax");
            return NULL;
        }
        p->pos++;
        return vorn_rec_parse_named_group(p, flags, open);
    case 'a': case 'i': case 'm': case 's': case 'x': case 'U': case '-':
        return vorn_rec_parse_flag_group(p, flags, open);
    default:
        vorn_rec_set_error(p, open, "invalid group syntax");
        return NULL;
    }
}

/* group: "(" body ")" | "(?" special */
static inline vorn_rec_node_t *vorn_rec_parse_group(vorn_rec_parser_t *p, vorn_rec_flags_t flags) {
    int32_t open = p->pos++;
    vorn_rec_node_t *n;
    if (++p->depth > VORN_REC_MAX_NESTING) {
        vorn_rec_set_error(p, open, "regex nesting too deep");
        return NULL;
    }
    vorn_rec_skip_verbose(p, flags);
    if (vorn_rec_peek(p) == '?') {
        p->pos++;
        n = vorn_rec_parse_group_special(p, flags, open);
    } else {
        n = vorn_rec_capture_group(p, flags, open, vorn_rec_open_capture(p, open));
    }
    p->depth--;
    return n;
}

/* hex: "x" hex hex | "x{" hex+ "}", after the "\" at backslash. */
static inline int32_t vorn_rec_parse_hex_escape(vorn_rec_parser_t *p, int32_t backslash) {
    int32_t v = 0;
    int32_t first;
    if (vorn_rec_at(p, 2) != '{') {
        if (!vorn_rec_is_hex(vorn_rec_at(p, 2)) || !vorn_rec_is_hex(vorn_rec_at(p, 3))) {
            vorn_rec_set_error(p, backslash + 1, "invalid hexadecimal escape");
            return -1;
        }
        v = vorn_rec_hex_val(vorn_rec_at(p, 2)) * 16 + vorn_rec_hex_val(vorn_rec_at(p, 3));
        p->pos += 4;
        return v;
    }
    p->pos = backslash + 3;
    first = p->pos;
    for (; vorn_rec_peek(p) != '}'; p->pos++) {
        if (!vorn_rec_is_hex(vorn_rec_peek(p))) {
            vorn_rec_set_error(p, p->pos, "invalid hexadecimal escape");
            return -1;
        }
        v = v * 16 + vorn_rec_hex_val(vorn_rec_peek(p));
        if (v > VORN_MAX_RUNE) {
            v = VORN_MAX_RUNE + 1; /* stays too large without overflowing */
        }
    }
    p->pos++;
    if (p->pos - 1 == first || v > VORN_MAX_RUNE) {
        vorn_rec_set_error(p, first, "invalid hexadecimal escape");
        return -1;
    }
    return v;
}

/* A one-code-point escape at the "\" (backslash is its position); the code
 * point, or -1 after an error. */
static inline int32_t vorn_rec_parse_rune_escape(vorn_rec_parser_t *p, int32_t backslash) {
    int32_t c = vorn_rec_at(p, 1);
    int32_t r;
    switch (c) {
    case VORN_REC_EOF:
        vorn_rec_set_error(p, backslash, "trailing backslash");
        return -1;
    case 'x': return vorn_rec_parse_hex_escape(p, backslash);
    case '0': r = 0; break;
    case 'a': r = 0x07; break;
    case 'f': r = 0x0C; break;
    case 'n': r = 0x0A; break;
    case 'r': r = 0x0D; break;
    case 't': r = 0x09; break;
    case 'v': r = 0x0B; break;
    default:
        if (vorn_rec_is_ascii_letter(c)) {
            char msg[32];
            snprintf(msg, sizeof msg, "invalid escape sequence \\%c", (char)c);
            vorn_rec_set_error(p, backslash, msg);
            return -1;
        }
        r = c;
    }
    p->pos += 2;
    return r;
}

/* property: ("p" | "P") "{" name "}", at the letter after the "\" at
 * backslash. 0 with *table (or *is_rgi) set, or -1 after an error. */
static inline int vorn_rec_parse_unicode_property(vorn_rec_parser_t *p, int32_t backslash, int negated,
                                           const vorn_unicode_table_t **table, int *is_rgi) {
    int32_t from;
    int32_t i;
    p->pos++;
    if (vorn_rec_peek(p) != '{') {
        vorn_rec_set_error(p, backslash, "invalid Unicode property syntax");
        return -1;
    }
    from = p->pos + 1;
    for (i = from; i < p->len && p->src[i] != '}' && p->src[i] != '\n'; i++) {
    }
    if (i >= p->len || p->src[i] != '}') {
        vorn_rec_set_error(p, backslash, "missing closing } in Unicode property");
        return -1;
    }
    p->pos = i + 1;
    if (i == from) {
        vorn_rec_set_error(p, backslash, "empty Unicode property");
        return -1;
    }
    if (vorn_rec_resolve_property(p->src + from, i - from, table, is_rgi) != 0) {
        vorn_rec_unknown_property(p, backslash, p->src + from, i - from);
        return -1;
    }
    if (negated && *is_rgi) {
        vorn_rec_set_error(p, backslash, "cannot negate string property \\p{RGI_Emoji}");
        return -1;
    }
    return 0;
}

/* A class node over the ranges of rl, which it takes over (or frees). */
static inline vorn_rec_node_t *vorn_rec_class_node(vorn_rec_parser_t *p, vorn_rec_ranges_t *rl, int negated, int raw) {
    vorn_rec_node_t *n;
    if (p->err) {
        vorn_rec_ranges_free(rl);
        return NULL;
    }
    if (rl->data != NULL && vorn_rec_track(p, rl->data) == NULL) {
        return NULL; /* the arena freed the ranges */
    }
    n = vorn_rec_new(p, VORN_REC_CLASS);
    if (n != NULL) {
        n->cls_ranges = rl->data;
        n->cls_range_count = rl->count;
        n->cls_negated = negated;
        n->cls_raw = raw;
    }
    return n;
}

/* \p{...} or \P{...} outside brackets, at the "\": a raw class, or the RGI
 * emoji node. */
static inline vorn_rec_node_t *vorn_rec_property_node(vorn_rec_parser_t *p, int negated) {
    const vorn_unicode_table_t *t;
    int is_rgi;
    vorn_rec_ranges_t rl = {NULL, 0, 0};
    p->pos++;
    if (vorn_rec_parse_unicode_property(p, p->pos - 1, negated, &t, &is_rgi) != 0) {
        return NULL;
    }
    if (is_rgi) {
        return vorn_rec_new(p, VORN_REC_RGI_EMOJI);
    }
    vorn_rec_ranges_append_table(p, &rl, t->ranges, t->count);
    return vorn_rec_class_node(p, &rl, negated, 1);
}

/* \k<name>, at the "\" */
static inline vorn_rec_node_t *vorn_rec_parse_named_backref(vorn_rec_parser_t *p, int32_t backslash, vorn_rec_flags_t flags) {
    int32_t from = backslash + 3;
    int32_t len;
    int32_t index;
    vorn_rec_node_t *n;
    if (vorn_rec_at(p, 2) != '<') {
        vorn_rec_set_error(p, backslash, "invalid named backreference syntax");
        return NULL;
    }
    len = vorn_rec_scan_name(p, from, "missing closing > in named backreference", backslash);
    if (len < 0) {
        return NULL;
    }
    p->pos = from + len + 1;
    if (len == 0) {
        vorn_rec_set_error(p, backslash, "empty capture name");
        return NULL;
    }
    index = vorn_rec_find_name(p, from, len);
    if (index < 0) {
        vorn_rec_set_unknown_name_error(p, backslash, from, len);
        return NULL;
    }
    n = vorn_rec_new(p, VORN_REC_BACKREF);
    if (n != NULL) {
        n->backref_index = index;
        n->fold = flags.fold;
    }
    return n;
}

static inline vorn_rec_node_t *vorn_rec_anchor(vorn_rec_parser_t *p, int kind, int multiline, int ascii, int32_t width) {
    vorn_rec_node_t *n = vorn_rec_new(p, VORN_REC_ANCHOR);
    p->pos += width;
    if (n != NULL) {
        n->anchor_kind = kind;
        n->multiline = multiline;
        n->ascii = ascii;
    }
    return n;
}

static inline vorn_rec_node_t *vorn_rec_literal(vorn_rec_parser_t *p, int32_t r, int fold) {
    vorn_rec_node_t *n = vorn_rec_new(p, VORN_REC_LITERAL);
    if (n != NULL) {
        n->rune = r;
        n->fold = fold;
    }
    return n;
}

/* A shorthand outside brackets: a raw class of its set, negated for \D \W \S. */
static inline vorn_rec_node_t *vorn_rec_shorthand_node(vorn_rec_parser_t *p, int kind, int ascii) {
    vorn_rec_ranges_t rl = {NULL, 0, 0};
    p->pos += 2;
    vorn_rec_append_shorthand_base(p, &rl, kind, ascii);
    return vorn_rec_class_node(p, &rl, vorn_rec_shorthand_negated(kind), 1);
}

/* escape outside brackets, at the "\" */
static inline vorn_rec_node_t *vorn_rec_parse_escape(vorn_rec_parser_t *p, vorn_rec_flags_t flags) {
    int32_t bs = p->pos;
    int32_t c = vorn_rec_at(p, 1);
    int32_t r;
    vorn_rec_node_t *n;
    if (c == VORN_REC_EOF) {
        vorn_rec_set_error(p, bs, "trailing backslash");
        return NULL;
    }
    if (c >= '1' && c <= '9') {
        if (c - '0' > p->num_cap) {
            vorn_rec_set_error(p, bs, "invalid backreference");
            return NULL;
        }
        p->pos += 2;
        n = vorn_rec_new(p, VORN_REC_BACKREF);
        if (n != NULL) {
            n->backref_index = c - '0';
            n->fold = flags.fold;
        }
        return n;
    }
    if (vorn_rec_shorthand_kind(c) >= 0) {
        return vorn_rec_shorthand_node(p, vorn_rec_shorthand_kind(c), flags.ascii);
    }
    switch (c) {
    case 'k': return vorn_rec_parse_named_backref(p, bs, flags);
    case 'A': return vorn_rec_anchor(p, VORN_REC_ANCHOR_BEGIN_TEXT, 0, 0, 2);
    case 'z': return vorn_rec_anchor(p, VORN_REC_ANCHOR_END_TEXT, 0, 0, 2);
    case 'Z': return vorn_rec_anchor(p, VORN_REC_ANCHOR_END_TEXT_ABS, 0, 0, 2);
    case 'b': return vorn_rec_anchor(p, VORN_REC_ANCHOR_WORD_BOUNDARY, 0, flags.ascii, 2);
    case 'B': return vorn_rec_anchor(p, VORN_REC_ANCHOR_NON_WORD_BOUNDARY, 0, flags.ascii, 2);
    case 'p':
    case 'P':
        return vorn_rec_property_node(p, c == 'P');
    case 'X':
        p->pos += 2;
        return vorn_rec_new(p, VORN_REC_GRAPHEME);
    default:
        r = vorn_rec_parse_rune_escape(p, bs);
        return r < 0 ? NULL : vorn_rec_literal(p, r, flags.fold);
    }
}

/* Kinds of bracket members. */
enum { VORN_REC_MEMBER_RUNE = 0, VORN_REC_MEMBER_SHORTHAND = 1, VORN_REC_MEMBER_PROPERTY = 2 };

/* One bracket member: a code point (*r), or a shorthand or property whose
 * ranges go straight into rl. Gives the member kind, or -1 after an error. */
static inline int vorn_rec_class_member(vorn_rec_parser_t *p, vorn_rec_flags_t flags, vorn_rec_ranges_t *rl, int32_t *r) {
    int32_t bs = p->pos;
    int32_t c = vorn_rec_peek(p);
    int32_t e = vorn_rec_at(p, 1);
    const vorn_unicode_table_t *t;
    int is_rgi;
    if (c != '\\') {
        *r = c;
        p->pos++;
        return VORN_REC_MEMBER_RUNE;
    }
    if (vorn_rec_shorthand_kind(e) >= 0) {
        p->pos += 2;
        if (vorn_rec_append_class_shorthand(p, rl, vorn_rec_shorthand_kind(e), flags.ascii) != 0) {
            return -1;
        }
        return VORN_REC_MEMBER_SHORTHAND;
    }
    if (e == 'p' || e == 'P') {
        p->pos++;
        if (vorn_rec_parse_unicode_property(p, bs, e == 'P', &t, &is_rgi) != 0) {
            return -1;
        }
        if (is_rgi) {
            return VORN_REC_MEMBER_PROPERTY; /* no code points of its own */
        }
        if ((e == 'P' ? vorn_rec_ranges_append_complement(p, rl, t->ranges, t->count)
                      : vorn_rec_ranges_append_table(p, rl, t->ranges, t->count)) != 0) {
            return -1;
        }
        return VORN_REC_MEMBER_PROPERTY;
    }
    if (e == 'b') {
        *r = 0x08;
        p->pos += 2;
        return VORN_REC_MEMBER_RUNE;
    }
    *r = vorn_rec_parse_rune_escape(p, bs);
    return *r < 0 ? -1 : VORN_REC_MEMBER_RUNE;
}

/* posix: "[:" "^"? name ":]", at the inner "["; open is the bracket's "[". */
static inline int vorn_rec_parse_posix(vorn_rec_parser_t *p, int32_t open, vorn_rec_ranges_t *rl) {
    int negated = 0;
    int32_t from;
    int32_t i;
    size_t k;
    p->pos += 2;
    if (vorn_rec_peek(p) == '^') {
        negated = 1;
        p->pos++;
    }
    from = p->pos;
    for (i = from; i < p->len && p->src[i] != ':'; i++) {
        if (p->src[i] == ']') {
            break;
        }
    }
    if (i >= p->len || p->src[i] != ':' || i + 1 >= p->len || p->src[i + 1] != ']') {
        vorn_rec_set_error(p, open, "invalid POSIX character class");
        return -1;
    }
    p->pos = i + 2;
    for (k = 0; k < sizeof vorn_rec_posix_classes / sizeof vorn_rec_posix_classes[0]; k++) {
        const vorn_rec_posix_t *c = &vorn_rec_posix_classes[k];
        int32_t j = 0;
        while (from + j < i && c->name[j] != '\0' && p->src[from + j] == (unsigned char)c->name[j]) {
            j++;
        }
        if (from + j == i && c->name[j] == '\0') {
            return negated ? vorn_rec_ranges_append_complement(p, rl, c->ranges, c->count)
                           : vorn_rec_ranges_append_table(p, rl, c->ranges, c->count);
        }
    }
    vorn_rec_set_error(p, from, "unknown POSIX class");
    return -1;
}

/* One member or a range "lo-hi" of two one-code-point members. */
static inline int vorn_rec_parse_class_item(vorn_rec_parser_t *p, vorn_rec_flags_t flags, int32_t open, vorn_rec_ranges_t *rl) {
    int32_t lo;
    int32_t hi;
    int32_t hi_at;
    int kind = vorn_rec_class_member(p, flags, rl, &lo);
    if (kind != VORN_REC_MEMBER_RUNE) {
        return kind < 0 ? -1 : 0;
    }
    if (vorn_rec_peek(p) != '-' || vorn_rec_at(p, 1) == ']' || vorn_rec_at(p, 1) == VORN_REC_EOF) {
        return vorn_rec_ranges_push(p, rl, lo, lo);
    }
    p->pos++;
    hi_at = p->pos;
    kind = vorn_rec_class_member(p, flags, rl, &hi);
    if (kind < 0) {
        return -1;
    }
    if (kind != VORN_REC_MEMBER_RUNE || hi < lo) {
        vorn_rec_set_error(p, kind == VORN_REC_MEMBER_SHORTHAND ? hi_at : open, "invalid character class range");
        return -1;
    }
    return vorn_rec_ranges_push(p, rl, lo, hi);
}

/* bracket: "[" "^"? member+ "]"; a "]" right after "[" or "[^" is a member. */
static inline vorn_rec_node_t *vorn_rec_parse_class(vorn_rec_parser_t *p, vorn_rec_flags_t flags) {
    int32_t open = p->pos;
    vorn_rec_ranges_t rl = {NULL, 0, 0};
    int negated = 0;
    int first = 1;
    vorn_rec_node_t *n;
    p->pos++;
    if (vorn_rec_peek(p) == '^') {
        negated = 1;
        p->pos++;
    }
    while (!p->err) {
        int32_t c = vorn_rec_peek(p);
        if (c == VORN_REC_EOF) {
            vorn_rec_set_error(p, open, "missing closing ]");
        } else if (c == ']' && !first) {
            p->pos++;
            break;
        } else if (c == '[' && vorn_rec_at(p, 1) == ':') {
            vorn_rec_parse_posix(p, open, &rl);
        } else {
            vorn_rec_parse_class_item(p, flags, open, &rl);
        }
        first = 0;
    }
    n = vorn_rec_class_node(p, &rl, negated, 0);
    if (n != NULL) {
        n->cls_fold = flags.fold;
    }
    return n;
}

/* atom: group | bracket | escape | "." | "^" | "$" | splice marker | literal */
static inline vorn_rec_node_t *vorn_rec_parse_atom(vorn_rec_parser_t *p, vorn_rec_flags_t flags) {
    int32_t c;
    vorn_rec_node_t *n;
    vorn_rec_skip_verbose(p, flags);
    c = vorn_rec_peek(p);
    switch (c) {
    case '(': return vorn_rec_parse_group(p, flags);
    case '[': return vorn_rec_parse_class(p, flags);
    case '\\': return vorn_rec_parse_escape(p, flags);
    case '*':
    case '+':
    case '?':
        vorn_rec_set_error(p, p->pos, "missing argument to repetition operator");
        return NULL;
    default: break;
    }
    if (c == '{' && vorn_rec_peek_counted(p)) {
        vorn_rec_set_error(p, p->pos, "missing argument to repetition operator");
        return NULL;
    }
    if (c == '<' && vorn_rec_at(p, 1) == '{') {
        vorn_rec_set_error(p, p->pos, "regex splicing requires host-provided parts");
        return NULL;
    }
    if (c == '^' || c == '$') {
        return vorn_rec_anchor(p, c == '^' ? VORN_REC_ANCHOR_BEGIN_LINE : VORN_REC_ANCHOR_END_LINE, flags.multiline, 0, 1);
    }
    p->pos++;
    if (c == '.') {
        n = vorn_rec_new(p, VORN_REC_ANY);
        if (n != NULL) {
            n->dot_all = flags.dot_all;
        }
        return n;
    }
    if (p->splices != NULL && c >= VORN_REC_SPLICE_MARKER && c - VORN_REC_SPLICE_MARKER < p->splice_count) {
        return p->splices[c - VORN_REC_SPLICE_MARKER];
    }
    return vorn_rec_literal(p, c, flags.fold);
}

/* concat: (atom quantifier?)*, stopping before ")", "|" and the end */
static inline vorn_rec_node_t *vorn_rec_parse_concat(vorn_rec_parser_t *p, vorn_rec_flags_t *flags) {
    vorn_rec_node_t **items = NULL;
    int32_t count = 0;
    int32_t cap = 0;
    for (;;) {
        int32_t c;
        vorn_rec_node_t *atom;
        vorn_rec_skip_verbose(p, *flags);
        c = vorn_rec_peek(p);
        if (c == VORN_REC_EOF || c == ')' || c == '|') {
            break;
        }
        atom = vorn_rec_parse_atom(p, *flags);
        if (!p->err && p->inline_flag_applied) {
            *flags = p->flags;
            p->inline_flag_applied = 0;
            continue;
        }
        if (!p->err) {
            atom = vorn_rec_maybe_quantifier(p, atom, *flags);
        }
        if (p->err || vorn_rec_list_push(p, &items, &count, &cap, atom) != 0) {
            VORN_RE_FREE(items);
            return NULL;
        }
    }
    if (count <= 1) {
        vorn_rec_node_t *only = count == 1 ? items[0] : NULL;
        VORN_RE_FREE(items);
        return only != NULL ? only : vorn_rec_new(p, VORN_REC_EMPTY);
    }
    return vorn_rec_list_node(p, VORN_REC_CONCAT, items, count);
}

/* alternation: concat ("|" concat)* */
static inline vorn_rec_node_t *vorn_rec_parse_alternate(vorn_rec_parser_t *p, vorn_rec_flags_t flags) {
    vorn_rec_node_t **items = NULL;
    int32_t count = 0;
    int32_t cap = 0;
    vorn_rec_node_t *first;
    vorn_rec_skip_verbose(p, flags);
    first = vorn_rec_parse_concat(p, &flags);
    if (p->err) {
        return NULL;
    }
    vorn_rec_skip_verbose(p, flags);
    if (vorn_rec_peek(p) != '|') {
        return first;
    }
    if (vorn_rec_list_push(p, &items, &count, &cap, first) != 0) {
        return NULL;
    }
    for (;;) {
        vorn_rec_node_t *next;
        vorn_rec_skip_verbose(p, flags);
        if (vorn_rec_peek(p) != '|') {
            break;
        }
        p->pos++;
        next = vorn_rec_parse_concat(p, &flags);
        if (p->err || vorn_rec_list_push(p, &items, &count, &cap, next) != 0) {
            VORN_RE_FREE(items);
            return NULL;
        }
    }
    return vorn_rec_list_node(p, VORN_REC_ALTERNATE, items, count);
}

/* Removes the captures of a spliced pattern's tree, in place. */
static inline int vorn_rec_strip_spliced_captures(vorn_rec_parser_t *p, vorn_rec_node_t *n) {
    int32_t i;
    switch (n->kind) {
    case VORN_REC_GROUP:
        n->cap = 0;
        n->index = 0;
        return vorn_rec_strip_spliced_captures(p, n->sub);
    case VORN_REC_CONCAT:
    case VORN_REC_ALTERNATE:
        for (i = 0; i < n->sub_count; i++) {
            if (vorn_rec_strip_spliced_captures(p, n->subs[i]) != 0) {
                return -1;
            }
        }
        return 0;
    case VORN_REC_QUANTIFIER:
    case VORN_REC_ATOMIC:
    case VORN_REC_LOOKAROUND:
    case VORN_REC_SPLICE:
        return vorn_rec_strip_spliced_captures(p, n->sub);
    case VORN_REC_BACKREF:
        vorn_rec_set_error(p, 0, "spliced pattern uses captures via backreference");
        return -1;
    default:
        return 0;
    }
}

/* ---- Compiler ------------------------------------------------------------------ */

/* Shared by a program's builder and the builders of its look-arounds. */
typedef struct {
    int64_t size;   /* instructions and class ranges so far */
    int status;     /* VORN_REC_BUILD_* */
} vorn_rec_budget_t;

enum { VORN_REC_BUILD_OK = 0, VORN_REC_BUILD_TOO_LARGE = 1, VORN_REC_BUILD_NO_MEMORY = 2 };

typedef struct {
    vorn_regex_inst_t *insts;
    int32_t inst_count;
    int32_t inst_cap;
    vorn_regex_class_t *classes;
    int32_t class_count;
    int32_t class_cap;
    int32_t num_cap;
    vorn_regex_look_t *looks;
    int32_t look_count;
    int32_t look_cap;
    vorn_regex_program_t **subprogs;
    int32_t subprog_count;
    int32_t subprog_cap;
    vorn_rec_budget_t *budget;
} vorn_rec_builder_t;

/* Frees a program and everything it owns, sub-programs first; NULL is ignored. */
static inline void vorn_regex_program_free(vorn_regex_program_t *prog) {
    int32_t i;
    if (prog == NULL) {
        return;
    }
    for (i = 0; i < prog->subprog_count; i++) {
        vorn_regex_program_free(prog->subprogs[i]);
    }
    for (i = 0; i < prog->class_count; i++) {
        VORN_RE_FREE(prog->classes[i].ranges);
    }
    VORN_RE_FREE(prog->classes);
    VORN_RE_FREE(prog->insts);
    VORN_RE_FREE(prog->looks);
    VORN_RE_FREE(prog->subprogs);
    VORN_RE_FREE(prog->marks);
    VORN_RE_FREE(prog->heads);
    VORN_RE_FREE(prog);
}

static inline void vorn_rec_builder_free(vorn_rec_builder_t *b) {
    int32_t i;
    for (i = 0; i < b->subprog_count; i++) {
        vorn_regex_program_free(b->subprogs[i]);
    }
    for (i = 0; i < b->class_count; i++) {
        VORN_RE_FREE(b->classes[i].ranges);
    }
    VORN_RE_FREE(b->classes);
    VORN_RE_FREE(b->insts);
    VORN_RE_FREE(b->looks);
    VORN_RE_FREE(b->subprogs);
    memset(b, 0, sizeof *b);
}

static inline int vorn_rec_failed(const vorn_rec_builder_t *b) {
    return b->budget->status != VORN_REC_BUILD_OK;
}

/* Counts n more instructions or ranges; 0, or -1 once the program is too large. */
static inline int vorn_rec_charge(vorn_rec_builder_t *b, int64_t n) {
    b->budget->size += n;
    if (b->budget->size > VORN_REC_MAX_PROGRAM_SIZE) {
        b->budget->status = VORN_REC_BUILD_TOO_LARGE;
        return -1;
    }
    return 0;
}

static inline void vorn_rec_no_memory(vorn_rec_builder_t *b) {
    b->budget->status = VORN_REC_BUILD_NO_MEMORY;
}

static inline vorn_regex_inst_t vorn_rec_inst(int32_t op) {
    vorn_regex_inst_t in;
    memset(&in, 0, sizeof in);
    in.op = op;
    return in;
}

/* Appends an instruction: its index, or -1 once the build has failed. */
static inline int32_t vorn_rec_emit(vorn_rec_builder_t *b, vorn_regex_inst_t in) {
    if (vorn_rec_failed(b) || vorn_rec_charge(b, 1) != 0) {
        return -1;
    }
    if (b->inst_count == b->inst_cap) {
        void *grown = vorn_regex_grow(b->insts, &b->inst_cap, sizeof *b->insts, 16);
        if (grown == NULL) {
            vorn_rec_no_memory(b);
            return -1;
        }
        b->insts = (vorn_regex_inst_t *)grown;
    }
    b->insts[b->inst_count] = in;
    return b->inst_count++;
}

static inline int32_t vorn_rec_emit_op(vorn_rec_builder_t *b, int32_t op) {
    return vorn_rec_emit(b, vorn_rec_inst(op));
}

static inline int vorn_rec_range_cmp(const void *a, const void *b) {
    const vorn_regex_range_t *x = (const vorn_regex_range_t *)a;
    const vorn_regex_range_t *y = (const vorn_regex_range_t *)b;
    if (x->lo != y->lo) {
        return x->lo < y->lo ? -1 : 1;
    }
    if (x->hi != y->hi) {
        return x->hi < y->hi ? -1 : 1;
    }
    return 0;
}

/* Sorts by lo and merges ranges that overlap or touch; gives the new count. */
static inline int32_t vorn_rec_merge_ranges(vorn_regex_range_t *r, int32_t n) {
    int32_t out = 0;
    int32_t i;
    if (n <= 0) {
        return 0;
    }
    qsort(r, (size_t)n, sizeof *r, vorn_rec_range_cmp);
    for (i = 1; i < n; i++) {
        if ((int64_t)r[i].lo <= (int64_t)r[out].hi + 1) {
            if (r[i].hi > r[out].hi) {
                r[out].hi = r[i].hi;
            }
        } else {
            r[++out] = r[i];
        }
    }
    return out + 1;
}

/* Appends a class owning ranges (count entries; taken over, or freed on
 * failure): its index, or -1. */
static inline int32_t vorn_rec_push_class(vorn_rec_builder_t *b, int negated, vorn_regex_range_t *ranges, int32_t count) {
    if (vorn_rec_failed(b) || vorn_rec_charge(b, count) != 0) {
        VORN_RE_FREE(ranges);
        return -1;
    }
    if (b->class_count == b->class_cap) {
        void *grown = vorn_regex_grow(b->classes, &b->class_cap, sizeof *b->classes, 8);
        if (grown == NULL) {
            VORN_RE_FREE(ranges);
            vorn_rec_no_memory(b);
            return -1;
        }
        b->classes = (vorn_regex_class_t *)grown;
    }
    b->classes[b->class_count].negated = negated ? 1 : 0;
    b->classes[b->class_count].ranges = ranges;
    b->classes[b->class_count].range_count = count;
    return b->class_count++;
}

/* A copy of n ranges (NULL for none), or NULL with the build failed. */
static inline vorn_regex_range_t *vorn_rec_copy_ranges(vorn_rec_builder_t *b, const vorn_regex_range_t *r, int32_t n) {
    vorn_regex_range_t *copy;
    if (n <= 0) {
        return NULL;
    }
    copy = (vorn_regex_range_t *)vorn_regex_alloc((size_t)n * sizeof *copy);
    if (copy == NULL) {
        vorn_rec_no_memory(b);
        return NULL;
    }
    memcpy(copy, r, (size_t)n * sizeof *copy);
    return copy;
}

/* The ranges exactly as given. */
static inline int32_t vorn_rec_add_class_raw(vorn_rec_builder_t *b, int negated, const vorn_regex_range_t *r, int32_t n) {
    vorn_regex_range_t *copy = vorn_rec_copy_ranges(b, r, n);
    return vorn_rec_failed(b) ? -1 : vorn_rec_push_class(b, negated, copy, n > 0 ? n : 0);
}

/* The ranges sorted and merged. */
static inline int32_t vorn_rec_add_class(vorn_rec_builder_t *b, int negated, const vorn_regex_range_t *r, int32_t n) {
    vorn_regex_range_t *copy = vorn_rec_copy_ranges(b, r, n);
    if (vorn_rec_failed(b)) {
        return -1;
    }
    return vorn_rec_push_class(b, negated, copy, vorn_rec_merge_ranges(copy, n));
}

/* Pushes r and every other member of its simple case-folding orbit. */
static inline int vorn_rec_fold_orbit_push(vorn_rec_parser_t *p, vorn_rec_ranges_t *rl, int32_t r) {
    int32_t f = r;
    do {
        if (vorn_rec_ranges_push(p, rl, f, f) != 0) {
            return -1;
        }
        f = vorn_simple_fold(f);
    } while (f != r);
    return 0;
}

/* The index of the first fold pair whose from is at least r. */
static inline int32_t vorn_rec_first_fold_pair(int32_t r) {
    int32_t lo = 0;
    int32_t hi = vorn_fold_pair_count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (vorn_fold_pairs[mid].from < r) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

/* The ranges closed under simple case folding. Every code point with an
 * orbit is the from of one fold pair, so walking the pairs inside each
 * merged range finds the same code points as walking the range itself. */
static inline int32_t vorn_rec_add_class_fold(vorn_rec_builder_t *b, vorn_rec_parser_t *p, int negated,
                                       const vorn_regex_range_t *r, int32_t n) {
    vorn_rec_ranges_t rl = {NULL, 0, 0};
    int32_t merged;
    int32_t i;
    int32_t k;
    for (i = 0; i < n && !p->err; i++) {
        vorn_rec_ranges_push(p, &rl, r[i].lo, r[i].hi);
    }
    merged = vorn_rec_merge_ranges(rl.data, rl.count);
    rl.count = merged;
    for (i = 0; i < merged && !p->err; i++) {
        int32_t lo = rl.data[i].lo;
        int32_t hi = rl.data[i].hi;
        for (k = vorn_rec_first_fold_pair(lo); k < vorn_fold_pair_count && vorn_fold_pairs[k].from <= hi && !p->err; k++) {
            vorn_rec_fold_orbit_push(p, &rl, vorn_fold_pairs[k].from);
        }
    }
    if (p->err) {
        vorn_rec_ranges_free(&rl);
        vorn_rec_no_memory(b);
        return -1;
    }
    i = vorn_rec_add_class(b, negated, rl.data, rl.count);
    vorn_rec_ranges_free(&rl);
    return i;
}

static inline void vorn_rec_compile(vorn_rec_builder_t *b, vorn_rec_parser_t *p, const vorn_rec_node_t *n);

/* "|": the n - 1 SPLITs first, then each branch, all but the last followed
 * by a JMP past the alternation. */
static inline void vorn_rec_compile_alternate(vorn_rec_builder_t *b, vorn_rec_parser_t *p, const vorn_rec_node_t *n) {
    int32_t first_split = b->inst_count;
    int32_t jmp = -1; /* the JMPs are chained through out until the end is known */
    int32_t i;
    int32_t end;
    if (n->sub_count == 0) {
        return;
    }
    for (i = 0; i + 1 < n->sub_count; i++) {
        vorn_rec_emit_op(b, VORN_RE_OP_SPLIT);
    }
    for (i = 0; i < n->sub_count && !vorn_rec_failed(b); i++) {
        int32_t split = first_split + i;
        int last = i + 1 == n->sub_count;
        if (!last) {
            b->insts[split].out = b->inst_count;
        }
        vorn_rec_compile(b, p, n->subs[i]);
        if (!last) {
            int32_t j = vorn_rec_emit_op(b, VORN_RE_OP_JMP);
            if (j < 0) {
                return;
            }
            b->insts[j].out = jmp;
            jmp = j;
            b->insts[split].out1 = i + 2 < n->sub_count ? split + 1 : b->inst_count;
        }
    }
    end = b->inst_count;
    while (jmp >= 0 && !vorn_rec_failed(b)) {
        int32_t prev = b->insts[jmp].out;
        b->insts[jmp].out = end;
        jmp = prev;
    }
}

static inline void vorn_rec_split_targets(vorn_rec_builder_t *b, int32_t split, int32_t body, int32_t after, int greedy) {
    if (vorn_rec_failed(b)) {
        return;
    }
    b->insts[split].out = greedy ? body : after;
    b->insts[split].out1 = greedy ? after : body;
}

/* x*: L: SPLIT body, next; body; JMP L */
static inline void vorn_rec_compile_star(vorn_rec_builder_t *b, vorn_rec_parser_t *p, const vorn_rec_node_t *body, int greedy) {
    int32_t split = vorn_rec_emit_op(b, VORN_RE_OP_SPLIT);
    int32_t jmp;
    vorn_rec_compile(b, p, body);
    jmp = vorn_rec_emit_op(b, VORN_RE_OP_JMP);
    if (jmp < 0) {
        return;
    }
    b->insts[jmp].out = split;
    vorn_rec_split_targets(b, split, split + 1, b->inst_count, greedy);
}

/* x+: body; SPLIT body, next */
static inline void vorn_rec_compile_plus(vorn_rec_builder_t *b, vorn_rec_parser_t *p, const vorn_rec_node_t *body, int greedy) {
    int32_t start = b->inst_count;
    int32_t split;
    vorn_rec_compile(b, p, body);
    split = vorn_rec_emit_op(b, VORN_RE_OP_SPLIT);
    vorn_rec_split_targets(b, split, start, split + 1, greedy);
}

/* x?: SPLIT body, next; body */
static inline void vorn_rec_compile_quest(vorn_rec_builder_t *b, vorn_rec_parser_t *p, const vorn_rec_node_t *body, int greedy) {
    int32_t split = vorn_rec_emit_op(b, VORN_RE_OP_SPLIT);
    vorn_rec_compile(b, p, body);
    vorn_rec_split_targets(b, split, split + 1, b->inst_count, greedy);
}

/* x{n,m}: n copies, then a star or m - n independent quests. When one copy
 * of the body emits nothing, every copy would, so the rest are skipped. */
static inline void vorn_rec_compile_quantifier(vorn_rec_builder_t *b, vorn_rec_parser_t *p, const vorn_rec_node_t *n) {
    int32_t i;
    int32_t before;
    if (n->qmin == 0 && n->qmax == -1) {
        vorn_rec_compile_star(b, p, n->sub, n->greedy);
        return;
    }
    if (n->qmin == 1 && n->qmax == -1) {
        vorn_rec_compile_plus(b, p, n->sub, n->greedy);
        return;
    }
    if (n->qmin == 0 && n->qmax == 1) {
        vorn_rec_compile_quest(b, p, n->sub, n->greedy);
        return;
    }
    for (i = 0; i < n->qmin && !vorn_rec_failed(b); i++) {
        before = b->inst_count;
        vorn_rec_compile(b, p, n->sub);
        if (b->inst_count == before) {
            break;
        }
    }
    if (n->qmax == -1) {
        vorn_rec_compile_star(b, p, n->sub, n->greedy);
        return;
    }
    for (i = n->qmin; i < n->qmax && !vorn_rec_failed(b); i++) {
        vorn_rec_compile_quest(b, p, n->sub, n->greedy);
    }
}

/* Hands the builder's arrays to a new program; NULL (the builder freed) when
 * memory runs out. */
/* The successors of pc along which a path may go on without reading: none
 * for an instruction that always reads or for MATCH; targets out of range
 * are left out. Returns their number (at most 2). */
static inline int vorn_rec_zero_width_succ(const vorn_regex_program_t *prog, int32_t pc, int32_t out[2]) {
    const vorn_regex_inst_t *in = &prog->insts[pc];
    int n = 0;
    int32_t t[2];
    int k = 0;
    int i;
    switch (in->op) {
    case VORN_RE_OP_CHAR:
    case VORN_RE_OP_CLASS:
    case VORN_RE_OP_ANY:
    case VORN_RE_OP_ANYNL:
    case VORN_RE_OP_GRAPHEME_X:
    case VORN_RE_OP_RGI_EMOJI:
    case VORN_RE_OP_MATCH:
        return 0;
    case VORN_RE_OP_SPLIT:
        t[k++] = in->out;
        t[k++] = in->out1;
        break;
    case VORN_RE_OP_JMP:
        t[k++] = in->out;
        break;
    case VORN_RE_OP_LOOK_START:
        if (in->cls >= 0 && in->cls < prog->look_count) {
            t[k++] = prog->looks[in->cls].after_pc;
        }
        break;
    default:
        t[k++] = pc + 1;
        break;
    }
    for (i = 0; i < k; i++) {
        if (t[i] >= 0 && t[i] < prog->inst_count) {
            out[n++] = t[i];
        }
    }
    return n;
}

/* Fills prog->marks: the instructions on a cycle of zero-width edges, that
 * is the strongly connected components of that graph with more than one
 * member or an edge to themselves (Tarjan's algorithm without recursion).
 * When memory runs out, marks stays NULL and every instruction that may
 * pass without reading is marked, which is slower but gives the same
 * results. */
static inline void vorn_rec_plan_marks(vorn_regex_program_t *prog) {
    int32_t n = prog->inst_count;
    int32_t *index;
    int32_t *low;
    int32_t *comp;
    int32_t *frame_pc;
    int32_t *frame_next;
    unsigned char *on_stack;
    unsigned char *marks;
    int32_t counter = 0;
    int32_t comp_len = 0;
    int32_t root;
    if (n <= 0 || (size_t)n > SIZE_MAX / (5 * sizeof(int32_t))) {
        return;
    }
    index = (int32_t *)vorn_regex_alloc((size_t)n * 5 * sizeof(int32_t));
    on_stack = (unsigned char *)vorn_regex_alloc((size_t)n);
    marks = (unsigned char *)vorn_regex_alloc((size_t)n);
    if (index == NULL || on_stack == NULL || marks == NULL) {
        VORN_RE_FREE(index);
        VORN_RE_FREE(on_stack);
        VORN_RE_FREE(marks);
        return;
    }
    low = index + n;
    comp = low + n;
    frame_pc = comp + n;
    frame_next = frame_pc + n;
    memset(on_stack, 0, (size_t)n);
    memset(marks, 0, (size_t)n);
    for (root = 0; root < n; root++) {
        index[root] = -1;
    }
    for (root = 0; root < n; root++) {
        int32_t depth = 0;
        if (index[root] >= 0) {
            continue;
        }
        frame_pc[0] = root;
        frame_next[0] = 0;
        depth = 1;
        while (depth > 0) {
            int32_t v = frame_pc[depth - 1];
            int32_t succ[2];
            int ns = vorn_rec_zero_width_succ(prog, v, succ);
            if (frame_next[depth - 1] == 0 && index[v] < 0) {
                index[v] = low[v] = counter++;
                comp[comp_len++] = v;
                on_stack[v] = 1;
            }
            if (frame_next[depth - 1] < ns) {
                int32_t w = succ[frame_next[depth - 1]++];
                if (w == v) {
                    marks[v] = 1;
                }
                if (index[w] < 0) {
                    frame_pc[depth] = w;
                    frame_next[depth] = 0;
                    depth++;
                } else if (on_stack[w] && index[w] < low[v]) {
                    low[v] = index[w];
                }
                continue;
            }
            if (low[v] == index[v]) {
                int32_t start = comp_len - 1;
                int32_t i;
                while (comp[start] != v) {
                    start--;
                }
                for (i = start; i < comp_len; i++) {
                    on_stack[comp[i]] = 0;
                    if (comp_len - start > 1) {
                        marks[comp[i]] = 1;
                    }
                }
                comp_len = start;
            }
            depth--;
            if (depth > 0 && low[v] < low[frame_pc[depth - 1]]) {
                low[frame_pc[depth - 1]] = low[v];
            }
        }
    }
    VORN_RE_FREE(index);
    VORN_RE_FREE(on_stack);
    prog->marks = marks;
}

/* Fills prog->heads (see vorn_regex_program_t); leaves it NULL for a
 * program whose paths depend on more than (pc, pos), or without heads. */
static inline void vorn_rec_plan_heads(vorn_regex_program_t *prog) {
    int32_t n = prog->inst_count;
    int32_t pc;
    int32_t jmp;
    int any = 0;
    unsigned char *heads;
    if (n <= 0 || prog->look_count != 0) {
        return;
    }
    for (pc = 0; pc < n; pc++) {
        int32_t op = prog->insts[pc].op;
        if (op == VORN_RE_OP_BACKREF || op == VORN_RE_OP_LOOK_START || op == VORN_RE_OP_CUT_MARK ||
            op == VORN_RE_OP_CUT) {
            return;
        }
    }
    prog->memo = 1;
    heads = (unsigned char *)vorn_regex_alloc((size_t)n);
    if (heads == NULL) {
        return;
    }
    memset(heads, 0, (size_t)n);
    for (pc = 0; pc < n; pc++) {
        const vorn_regex_inst_t *in = &prog->insts[pc];
        if (in->op == VORN_RE_OP_JMP || in->op == VORN_RE_OP_SPLIT) {
            if (in->out >= 0 && in->out <= pc) {
                heads[in->out] = 1;
            }
            if (in->op == VORN_RE_OP_SPLIT && in->out1 >= 0 && in->out1 <= pc) {
                heads[in->out1] = 1;
            }
        }
    }
    /* A greedy single-instruction loop gives its positions back itself. */
    for (pc = 0; pc < n; pc++) {
        if (prog->insts[pc].op == VORN_RE_OP_SPLIT) {
            int32_t body = vorn_regex_loop_body(prog, pc, &jmp);
            if (body >= 0) {
                heads[pc] = 0;
                heads[body] = 0;
            }
        }
    }
    for (pc = 0; pc < n && !any; pc++) {
        any = heads[pc];
    }
    if (!any) {
        VORN_RE_FREE(heads);
        return;
    }
    prog->heads = heads;
}

/* Fills what every search would otherwise work out again at each call:
 * each class's answers for ASCII, the start filter and the run shape (see
 * vorn_regex_program_t). For a run program the filter's ok holds the body's
 * first bytes whatever its mode, for the run scan. */
static inline void vorn_rec_plan_search(vorn_regex_program_t *prog) {
    const vorn_regex_inst_t *in = prog->insts;
    int32_t n = prog->inst_count;
    int32_t i;
    int32_t c;
    int32_t body = -1;
    for (i = 0; i < prog->class_count; i++) {
        vorn_regex_class_t *cls = &prog->classes[i];
        memset(cls->ascii, 0, sizeof cls->ascii);
        for (c = 0; c < 0x80; c++) {
            if (vorn_regex_class_match(cls, c)) {
                cls->ascii[c >> 5] |= (uint32_t)1 << (c & 31);
            }
        }
    }
    vorn_regex_start_filter(prog, &prog->filter);
    vorn_regex_plan_heads(prog);
    prog->need = vorn_regex_required_byte(prog);
    prog->linear = 0;
    for (i = 0; i < n; i++) {
        int32_t op = in[i].op;
        if (op == VORN_RE_OP_MATCH) {
            prog->linear = 1;
            break;
        }
        if ((op == VORN_RE_OP_CLASS && (in[i].cls < 0 || in[i].cls >= prog->class_count)) ||
            !(op <= VORN_RE_OP_ANYNL || op == VORN_RE_OP_SAVE ||
              (op >= VORN_RE_OP_ASSERT_BOT && op <= VORN_RE_OP_NWORD_B))) {
            break;
        }
    }
    prog->run_body = -1;
    prog->run_min = 0;
    prog->run_one = 0;
    if (prog->num_cap != 0 || prog->look_count != 0) {
        return;
    }
    if (n == 2 && in[0].op == VORN_RE_OP_GRAPHEME_X && in[1].op == VORN_RE_OP_MATCH) {
        prog->run_body = 0;
        prog->run_min = 1;
        prog->run_one = 1;
        return;
    }
    if (n == 2 && in[1].op == VORN_RE_OP_MATCH) {
        body = 0;
        prog->run_one = 1;
    } else if (n == 3 && in[1].op == VORN_RE_OP_SPLIT && in[1].out == 0 && in[1].out1 == 2 && in[2].op == VORN_RE_OP_MATCH) {
        body = 0;
    } else if (n == 4 && in[0].op == VORN_RE_OP_SPLIT && in[0].out == 1 && in[0].out1 == 3 &&
               in[2].op == VORN_RE_OP_JMP && in[2].out == 0 && in[3].op == VORN_RE_OP_MATCH) {
        body = 1;
    }
    if (body < 0 || !(in[body].op == VORN_RE_OP_CHAR || in[body].op == VORN_RE_OP_ANY ||
                      in[body].op == VORN_RE_OP_ANYNL ||
                      (in[body].op == VORN_RE_OP_CLASS && in[body].cls >= 0 && in[body].cls < prog->class_count))) {
        prog->run_one = 0;
        return;
    }
    memset(prog->filter.ok, 0, sizeof prog->filter.ok);
    vorn_regex_filter_mark(&prog->filter, prog, &in[body]);
    prog->run_body = body;
    prog->run_min = body == 0 ? 1 : 0;
}

static inline vorn_regex_program_t *vorn_rec_builder_to_program(vorn_rec_builder_t *b) {
    vorn_regex_program_t *prog = (vorn_regex_program_t *)vorn_regex_alloc(sizeof *prog);
    if (prog == NULL) {
        vorn_rec_builder_free(b);
        return NULL;
    }
    prog->version = 1;
    prog->insts = b->insts;
    prog->inst_count = b->inst_count;
    prog->classes = b->classes;
    prog->class_count = b->class_count;
    prog->num_cap = b->num_cap;
    prog->looks = b->looks;
    prog->look_count = b->look_count;
    prog->subprogs = b->subprogs;
    prog->subprog_count = b->subprog_count;
    prog->marks = NULL;
    prog->heads = NULL;
    prog->memo = 0;
    prog->linear = 0;
    memset(b, 0, sizeof *b);
    vorn_rec_plan_marks(prog);
    vorn_rec_plan_heads(prog);
    vorn_rec_plan_search(prog);
    return prog;
}

/* Appends look-around (info, sub) to the builder; frees sub on failure. */
static inline int32_t vorn_rec_push_look(vorn_rec_builder_t *b, vorn_regex_look_t info, vorn_regex_program_t *sub) {
    if (b->look_count == b->look_cap) {
        void *grown = vorn_regex_grow(b->looks, &b->look_cap, sizeof *b->looks, 4);
        if (grown != NULL) {
            b->looks = (vorn_regex_look_t *)grown;
        }
        if (grown == NULL) {
            vorn_regex_program_free(sub);
            vorn_rec_no_memory(b);
            return -1;
        }
    }
    if (b->subprog_count == b->subprog_cap) {
        void *grown = vorn_regex_grow(b->subprogs, &b->subprog_cap, sizeof *b->subprogs, 4);
        if (grown == NULL) {
            vorn_regex_program_free(sub);
            vorn_rec_no_memory(b);
            return -1;
        }
        b->subprogs = (vorn_regex_program_t **)grown;
    }
    b->looks[b->look_count++] = info;
    b->subprogs[b->subprog_count++] = sub;
    return b->look_count - 1;
}

/* A look-around: its body as a sub-program of its own, then LOOK_START
 * (naming it) and LOOK_END. */
static inline void vorn_rec_compile_lookaround(vorn_rec_builder_t *b, vorn_rec_parser_t *p, const vorn_rec_node_t *n) {
    vorn_rec_builder_t sb;
    vorn_regex_program_t *sub;
    vorn_regex_look_t info;
    vorn_regex_inst_t start = vorn_rec_inst(VORN_RE_OP_LOOK_START);
    memset(&sb, 0, sizeof sb);
    sb.num_cap = b->num_cap;
    sb.budget = b->budget;
    vorn_rec_compile(&sb, p, n->sub);
    vorn_rec_emit_op(&sb, VORN_RE_OP_MATCH);
    if (vorn_rec_failed(b)) {
        vorn_rec_builder_free(&sb);
        return;
    }
    sub = vorn_rec_builder_to_program(&sb);
    if (sub == NULL) {
        vorn_rec_no_memory(b);
        return;
    }
    info.kind = n->look_kind;
    info.minw = n->look_minw;
    info.maxw = n->look_maxw;
    info.after_pc = b->inst_count + 2;
    start.cls = vorn_rec_push_look(b, info, sub);
    if (start.cls >= 0) {
        vorn_rec_emit(b, start);
        vorn_rec_emit_op(b, VORN_RE_OP_LOOK_END);
    }
}

static inline void vorn_rec_compile_class(vorn_rec_builder_t *b, vorn_rec_parser_t *p, const vorn_rec_node_t *n) {
    vorn_regex_inst_t in = vorn_rec_inst(VORN_RE_OP_CLASS);
    if (n->cls_raw) {
        in.cls = vorn_rec_add_class_raw(b, n->cls_negated, n->cls_ranges, n->cls_range_count);
    } else if (n->cls_fold) {
        in.cls = vorn_rec_add_class_fold(b, p, n->cls_negated, n->cls_ranges, n->cls_range_count);
    } else {
        in.cls = vorn_rec_add_class(b, n->cls_negated, n->cls_ranges, n->cls_range_count);
    }
    if (in.cls >= 0) {
        vorn_rec_emit(b, in);
    }
}

static inline void vorn_rec_compile_literal(vorn_rec_builder_t *b, vorn_rec_parser_t *p, const vorn_rec_node_t *n) {
    vorn_regex_inst_t in = vorn_rec_inst(VORN_RE_OP_CHAR);
    vorn_rec_ranges_t rl = {NULL, 0, 0};
    if (!n->fold) {
        in.rune = n->rune;
        vorn_rec_emit(b, in);
        return;
    }
    if (vorn_rec_fold_orbit_push(p, &rl, n->rune) != 0) {
        vorn_rec_ranges_free(&rl);
        vorn_rec_no_memory(b);
        return;
    }
    in.op = VORN_RE_OP_CLASS;
    in.cls = vorn_rec_add_class(b, 0, rl.data, rl.count);
    vorn_rec_ranges_free(&rl);
    if (in.cls >= 0) {
        vorn_rec_emit(b, in);
    }
}

static inline void vorn_rec_compile_anchor(vorn_rec_builder_t *b, const vorn_rec_node_t *n) {
    vorn_regex_inst_t in = vorn_rec_inst(VORN_RE_OP_ASSERT_BOT);
    switch (n->anchor_kind) {
    case VORN_REC_ANCHOR_BEGIN_LINE: in.op = n->multiline ? VORN_RE_OP_ASSERT_BOL : VORN_RE_OP_ASSERT_BOT; break;
    case VORN_REC_ANCHOR_END_LINE: in.op = n->multiline ? VORN_RE_OP_ASSERT_EOL : VORN_RE_OP_ASSERT_EOT; break;
    case VORN_REC_ANCHOR_BEGIN_TEXT: in.op = VORN_RE_OP_ASSERT_BOT; break;
    case VORN_REC_ANCHOR_END_TEXT: in.op = VORN_RE_OP_ASSERT_EOT; break;
    case VORN_REC_ANCHOR_END_TEXT_ABS: in.op = VORN_RE_OP_ASSERT_EOT_ABS; break;
    case VORN_REC_ANCHOR_WORD_BOUNDARY: in.op = VORN_RE_OP_WORD_B; in.ascii = n->ascii ? 1 : 0; break;
    default: in.op = VORN_RE_OP_NWORD_B; in.ascii = n->ascii ? 1 : 0; break;
    }
    vorn_rec_emit(b, in);
}

/* Lowers one node; after a failure it does nothing. p lends the compiler its
 * range-list helpers (only their out-of-memory errors touch it). */
static inline void vorn_rec_compile(vorn_rec_builder_t *b, vorn_rec_parser_t *p, const vorn_rec_node_t *n) {
    vorn_regex_inst_t in;
    int32_t i;
    if (vorn_rec_failed(b)) {
        return;
    }
    switch (n->kind) {
    case VORN_REC_LITERAL: vorn_rec_compile_literal(b, p, n); break;
    case VORN_REC_ANY: vorn_rec_emit_op(b, n->dot_all ? VORN_RE_OP_ANYNL : VORN_RE_OP_ANY); break;
    case VORN_REC_ANCHOR: vorn_rec_compile_anchor(b, n); break;
    case VORN_REC_CLASS: vorn_rec_compile_class(b, p, n); break;
    case VORN_REC_CONCAT:
        for (i = 0; i < n->sub_count; i++) {
            vorn_rec_compile(b, p, n->subs[i]);
        }
        break;
    case VORN_REC_ALTERNATE: vorn_rec_compile_alternate(b, p, n); break;
    case VORN_REC_QUANTIFIER: vorn_rec_compile_quantifier(b, p, n); break;
    case VORN_REC_BACKREF:
        in = vorn_rec_inst(VORN_RE_OP_BACKREF);
        in.slot = 2 * n->backref_index;
        in.fold = n->fold ? 1 : 0;
        vorn_rec_emit(b, in);
        break;
    case VORN_REC_GROUP:
        in = vorn_rec_inst(VORN_RE_OP_SAVE);
        in.slot = 2 * n->index;
        if (n->cap) {
            vorn_rec_emit(b, in);
        }
        vorn_rec_compile(b, p, n->sub);
        in.slot++;
        if (n->cap) {
            vorn_rec_emit(b, in);
        }
        break;
    case VORN_REC_ATOMIC:
        vorn_rec_emit_op(b, VORN_RE_OP_CUT_MARK);
        vorn_rec_compile(b, p, n->sub);
        vorn_rec_emit_op(b, VORN_RE_OP_CUT);
        break;
    case VORN_REC_LOOKAROUND: vorn_rec_compile_lookaround(b, p, n); break;
    case VORN_REC_GRAPHEME: vorn_rec_emit_op(b, VORN_RE_OP_GRAPHEME_X); break;
    case VORN_REC_RGI_EMOJI: vorn_rec_emit_op(b, VORN_RE_OP_RGI_EMOJI); break;
    case VORN_REC_SPLICE: vorn_rec_compile(b, p, n->sub); break;
    default: break; /* VORN_REC_EMPTY */
    }
}

/* ---- Compile entry points ----------------------------------------------------- */

/* Decodes a NUL-terminated text with the matcher's lenient reader; gives the
 * number of code points written to out (at most strlen(text)). */
static inline int32_t vorn_rec_decode_runes(const char *text, int32_t len, int32_t *out) {
    int32_t n = 0;
    int32_t pos = 0;
    while (pos < len) {
        vorn_regex_read_rune(text, len, pos, &out[n++], &pos);
    }
    return n;
}

static inline void vorn_rec_parser_teardown(vorn_rec_parser_t *p) {
    int32_t i;
    for (i = 0; i < p->alloc_count; i++) {
        VORN_RE_FREE(p->allocs[i]);
    }
    for (i = 0; i < p->name_count; i++) {
        VORN_RE_FREE(p->names[i]);
    }
    VORN_RE_FREE(p->allocs);
    VORN_RE_FREE(p->names);
    VORN_RE_FREE(p->name_lens);
    VORN_RE_FREE(p->name_indexes);
    VORN_RE_FREE(p->splices);
    VORN_RE_FREE(p->src);
    memset(p, 0, sizeof *p);
}

static inline vorn_regex_compile_result_t vorn_rec_error_result(vorn_rec_parser_t *p) {
    vorn_regex_compile_result_t res;
    memset(&res, 0, sizeof res);
    res.pos = p->err_pos;
    memcpy(res.msg, p->msg, sizeof res.msg);
    vorn_rec_parser_teardown(p);
    return res;
}

/* A parser over code-point room for n code points; -1 when memory runs out. */
static inline int vorn_rec_parser_init(vorn_rec_parser_t *p, size_t n) {
    memset(p, 0, sizeof *p);
    if (n > (size_t)INT32_MAX / sizeof(int32_t)) {
        vorn_rec_set_error(p, 0, "regex pattern too long");
        return -1;
    }
    p->src = (int32_t *)vorn_regex_alloc(n * sizeof(int32_t));
    if (p->src == NULL) {
        vorn_rec_out_of_memory(p);
        return -1;
    }
    return 0;
}

/* Compiles the parsed tree into a program ending in one MATCH. */
static inline vorn_regex_program_t *vorn_rec_build(vorn_rec_parser_t *p, const vorn_rec_node_t *root) {
    vorn_rec_budget_t budget = {0, VORN_REC_BUILD_OK};
    vorn_rec_builder_t b;
    vorn_regex_program_t *prog = NULL;
    memset(&b, 0, sizeof b);
    b.num_cap = p->num_cap;
    b.budget = &budget;
    vorn_rec_compile(&b, p, root);
    vorn_rec_emit_op(&b, VORN_RE_OP_MATCH);
    if (budget.status == VORN_REC_BUILD_OK) {
        prog = vorn_rec_builder_to_program(&b);
    }
    if (prog == NULL) {
        vorn_rec_builder_free(&b);
        vorn_rec_set_error(p, 0, budget.status == VORN_REC_BUILD_TOO_LARGE
                                     ? "regex too large: compiled program exceeds its size limit"
                                     : "out of memory");
    }
    return prog;
}

/* Parses the whole pattern held by p, compiles it and tears p down. */
static inline vorn_regex_compile_result_t vorn_rec_finish(vorn_rec_parser_t *p) {
    vorn_rec_flags_t none = {0, 0, 0, 0, 0};
    vorn_regex_compile_result_t res;
    vorn_rec_node_t *root = vorn_rec_parse_alternate(p, none);
    vorn_regex_program_t *prog;
    if (!p->err && p->pos < p->len) {
        vorn_rec_set_error(p, p->pos, "unexpected )");
    }
    if (!p->err && p->num_cap > VORN_REC_MAX_CAPTURES) {
        vorn_rec_set_error(p, p->cap_limit_pos, "too many capture groups (at most 63)");
    }
    if (p->err) {
        return vorn_rec_error_result(p);
    }
    prog = vorn_rec_build(p, root);
    if (prog == NULL) {
        return vorn_rec_error_result(p);
    }
    vorn_rec_parser_teardown(p);
    memset(&res, 0, sizeof res);
    res.ok = 1;
    res.prog = prog;
    return res;
}

/* Compiles a NUL-terminated UTF-8 pattern. */
static inline vorn_regex_compile_result_t vorn_regex_compile(const char *pattern) {
    vorn_rec_parser_t p;
    size_t n = pattern == NULL ? 0 : strlen(pattern);
    if (vorn_rec_parser_init(&p, n + 1) != 0) {
        return vorn_rec_error_result(&p);
    }
    p.len = vorn_rec_decode_runes(pattern, (int32_t)n, p.src);
    return vorn_rec_finish(&p);
}

/* Moves the arena of the sub-parse sub into p's and frees the rest of sub. */
static inline int vorn_rec_parser_absorb(vorn_rec_parser_t *p, vorn_rec_parser_t *sub) {
    while (p->alloc_cap - p->alloc_count < sub->alloc_count) {
        void *grown = vorn_regex_grow(p->allocs, &p->alloc_cap, sizeof *p->allocs, 16);
        if (grown == NULL) {
            vorn_rec_parser_teardown(sub);
            vorn_rec_out_of_memory(p);
            return -1;
        }
        p->allocs = (void **)grown;
    }
    if (sub->alloc_count > 0) {
        memcpy(p->allocs + p->alloc_count, sub->allocs, (size_t)sub->alloc_count * sizeof *sub->allocs);
    }
    p->alloc_count += sub->alloc_count;
    sub->alloc_count = 0;
    vorn_rec_parser_teardown(sub);
    return 0;
}

/* Parses one spliced pattern on its own and appends its marker to host; 0,
 * or -1 with the error in *err (the host is then torn down too). */
static inline int vorn_rec_splice_part(vorn_rec_parser_t *host, const char *pattern, vorn_regex_compile_result_t *err) {
    vorn_rec_flags_t none = {0, 0, 0, 0, 0};
    vorn_rec_parser_t sub;
    vorn_rec_node_t *root = NULL;
    vorn_rec_node_t *node;
    size_t n = strlen(pattern);
    if (vorn_rec_parser_init(&sub, n + 1) == 0) {
        sub.len = vorn_rec_decode_runes(pattern, (int32_t)n, sub.src);
        root = vorn_rec_parse_alternate(&sub, none);
    }
    if (!sub.err && sub.pos < sub.len) {
        vorn_rec_set_error(&sub, sub.pos, "unexpected )");
    }
    if (!sub.err) {
        vorn_rec_strip_spliced_captures(&sub, root);
    }
    if (sub.err) {
        *err = vorn_rec_error_result(&sub);
        vorn_rec_parser_teardown(host);
        return -1;
    }
    node = vorn_rec_wrap(host, VORN_REC_SPLICE, root);
    if (node == NULL) {
        vorn_rec_parser_teardown(&sub);
    }
    if (node == NULL || vorn_rec_parser_absorb(host, &sub) != 0) {
        *err = vorn_rec_error_result(host);
        return -1;
    }
    host->splices[host->splice_count] = node;
    host->src[host->len++] = VORN_REC_SPLICE_MARKER + host->splice_count++;
    return 0;
}

/* Compiles a spliced literal from its parts in order. */
static inline vorn_regex_compile_result_t vorn_regex_compile_spliced(const vorn_regex_part_t *parts, int32_t part_count) {
    vorn_rec_parser_t p;
    vorn_regex_compile_result_t res;
    size_t total = 1;
    int32_t spliced = 0;
    int32_t i;
    for (i = 0; i < part_count; i++) {
        size_t n = parts[i].pattern != NULL ? 1 : parts[i].text != NULL ? strlen(parts[i].text) : 0;
        spliced += parts[i].pattern != NULL;
        total = n > SIZE_MAX - total ? SIZE_MAX : total + n;
    }
    if (vorn_rec_parser_init(&p, total) != 0) {
        return vorn_rec_error_result(&p);
    }
    if (spliced > 0) {
        p.splices = (vorn_rec_node_t **)vorn_regex_alloc((size_t)spliced * sizeof *p.splices);
        if (p.splices == NULL) {
            vorn_rec_out_of_memory(&p);
            return vorn_rec_error_result(&p);
        }
    }
    for (i = 0; i < part_count; i++) {
        if (parts[i].pattern != NULL) {
            if (vorn_rec_splice_part(&p, parts[i].pattern, &res) != 0) {
                return res;
            }
        } else if (parts[i].text != NULL) {
            size_t n = strlen(parts[i].text);
            p.len += vorn_rec_decode_runes(parts[i].text, (int32_t)n, p.src + p.len);
        }
    }
    return vorn_rec_finish(&p);
}
