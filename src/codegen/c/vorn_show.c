/* vorn_show.c: the printed text of collection values, as print and string
 * interpolation give it: "[1, 2]" for a List, "{"k": v}" for a Map with its
 * keys quoted and in byte order, elements and values as print writes them
 * (a Str as it is, Floats in their shortest form), to any depth; and the
 * quoted forms of regex matches and parse-tree nodes.
 *
 * Emitted code describes the value by a shape string, one letter per level:
 * I Int, B Bool, S Str, F Float, L a List of the shape after it, M a Map
 * with Str keys and values of the shape after it ("LLI" is List[List[Int]],
 * "MLS" Map[Str, List[Str]]). A List is read through a vorn_slice_t, a Map
 * through a vorn_map_t; their elements lie in slots as the shape's C type.
 *
 * It stands after the prelude (counted strings, vorn_buf_append,
 * vorn_float_str, vorn_map_order, vorn_utf8_decode) and the regex twin's
 * Unicode tables, whose categories L, M, N, P and S (with U+0020) are the
 * printable code points that quoting copies as they are. */

/* A Str under construction: a counted buffer kept zero-terminated. */
typedef struct {
    char *b;
    size_t len;
    size_t cap;
} vorn_text_t;

static inline vorn_text_t vorn_text_new(void) {
    vorn_text_t t;
    t.b = vorn_str_alloc(31);
    t.b[0] = '\0';
    t.len = 0;
    t.cap = 32;
    return t;
}

static inline void vorn_text_add(vorn_text_t *t, const char *s, size_t n) {
    t->b = vorn_buf_append(t->b, &t->len, &t->cap, s, n);
}

static inline void vorn_text_adds(vorn_text_t *t, const char *s) {
    vorn_text_add(t, s, strlen(s));
}

/* The finished Str; the builder is spent. */
static inline const char *vorn_text_done(vorn_text_t *t) {
    VORN_HDR(t->b)->count = (int64_t)t->len;
    return t->b;
}

#define VORN_RANGES_OF(table) (table), (int32_t)(sizeof(table) / sizeof((table)[0]))

/* Printable: letters, marks, numbers, punctuation, symbols and the space. */
static inline int vorn_rune_printable(int32_t r) {
    if (r < 0x80) {
        return r >= 0x20 && r < 0x7F;
    }
    return vorn_rune_in_ranges(r, VORN_RANGES_OF(vorn_prop_L)) || vorn_rune_in_ranges(r, VORN_RANGES_OF(vorn_prop_M)) ||
           vorn_rune_in_ranges(r, VORN_RANGES_OF(vorn_prop_N)) || vorn_rune_in_ranges(r, VORN_RANGES_OF(vorn_prop_P)) ||
           vorn_rune_in_ranges(r, VORN_RANGES_OF(vorn_prop_S));
}

/* A backslash, the letter and width lower-case hex digits of v. */
static inline void vorn_text_hex(vorn_text_t *t, char letter, uint32_t v, int width) {
    static const char digits[] = "0123456789abcdef";
    char buf[10];
    int k = 0;
    int shift;
    buf[k++] = '\\';
    buf[k++] = letter;
    for (shift = 4 * (width - 1); shift >= 0; shift -= 4) {
        buf[k++] = digits[(v >> shift) & 0xF];
    }
    vorn_text_add(t, buf, (size_t)k);
}

/* The len bytes at s between double quotes: \" and \\, the one-letter escapes of control
 * characters, \xNN for other ASCII controls and for bytes that start no
 * valid sequence, \uNNNN or \UNNNNNNNN for other code points that are not
 * printable. */
static inline void vorn_text_quote_n(vorn_text_t *t, const char *s, size_t len) {
    const char *end = s + len;
    vorn_text_add(t, "\"", 1);
    while (s < end) {
        int32_t r;
        int n = vorn_utf8_decode(s, &r);
        char esc = 0;
        /* A sequence cut by the end of a node's span is bytes, as in a
         * text of its own. */
        if (n == 0 || n > end - s) {
            vorn_text_hex(t, 'x', (unsigned char)*s, 2);
            s++;
            continue;
        }
        switch (r) {
        case '\a': esc = 'a'; break;
        case '\b': esc = 'b'; break;
        case '\f': esc = 'f'; break;
        case '\n': esc = 'n'; break;
        case '\r': esc = 'r'; break;
        case '\t': esc = 't'; break;
        case '\v': esc = 'v'; break;
        case '"': esc = '"'; break;
        case '\\': esc = '\\'; break;
        default: break;
        }
        if (esc != 0) {
            char pair[2];
            pair[0] = '\\';
            pair[1] = esc;
            vorn_text_add(t, pair, 2);
        } else if (vorn_rune_printable(r)) {
            vorn_text_add(t, s, (size_t)n);
        } else if (r < 0x20 || r == 0x7F) {
            vorn_text_hex(t, 'x', (uint32_t)r, 2);
        } else if (r < 0x10000) {
            vorn_text_hex(t, 'u', (uint32_t)r, 4);
        } else {
            vorn_text_hex(t, 'U', (uint32_t)r, 8);
        }
        s += n;
    }
    vorn_text_add(t, "\"", 1);
}

static inline void vorn_text_quote(vorn_text_t *t, const char *s) {
    vorn_text_quote_n(t, s, strlen(s));
}

/* The byte size of the slot a value of the shape lies in. */
static inline size_t vorn_shape_slot(char c) {
    switch (c) {
    case 'F': return sizeof(double);
    case 'S': return sizeof(const char *);
    case 'L': return sizeof(vorn_slice_t);
    case 'M': return sizeof(vorn_map_t);
    default: return sizeof(int64_t);
    }
}

/* Appends the text of the value of the shape in the slot at p. */
static inline void vorn_show_into(vorn_text_t *t, const char *shape, const void *p) {
    switch (*shape) {
    case 'I': {
        char buf[24];
        int n = snprintf(buf, sizeof buf, "%lld", (long long)*(const int64_t *)p);
        vorn_text_add(t, buf, (size_t)n);
        return;
    }
    case 'B':
        vorn_text_adds(t, *(const int64_t *)p != 0 ? "true" : "false");
        return;
    case 'S':
        vorn_text_adds(t, *(const char *const *)p);
        return;
    case 'F': {
        const char *f = vorn_float_str(*(const double *)p);
        vorn_text_adds(t, f);
        vorn_release(f);
        return;
    }
    case 'L': {
        const vorn_slice_t *l = (const vorn_slice_t *)p;
        size_t slot = vorn_shape_slot(shape[1]);
        int64_t i;
        vorn_text_add(t, "[", 1);
        for (i = 0; i < l->len; i++) {
            if (i > 0) {
                vorn_text_add(t, ", ", 2);
            }
            vorn_show_into(t, shape + 1, (const char *)l->data + (size_t)i * slot);
        }
        vorn_text_add(t, "]", 1);
        return;
    }
    case 'M': {
        const vorn_map_t *m = (const vorn_map_t *)p;
        size_t slot = vorn_shape_slot(shape[1]);
        int64_t *order;
        int64_t i;
        vorn_text_add(t, "{", 1);
        if (m->len > 0) {
            order = (int64_t *)malloc((size_t)m->len * sizeof *order);
            if (order == NULL) {
                vorn_panic("out of memory");
            }
            vorn_map_order(m->keys, m->len, order);
            for (i = 0; i < m->len; i++) {
                if (i > 0) {
                    vorn_text_add(t, ", ", 2);
                }
                vorn_text_quote(t, m->keys[order[i]]);
                vorn_text_add(t, ": ", 2);
                vorn_show_into(t, shape + 1, (const char *)m->vals + (size_t)order[i] * slot);
            }
            free(order);
        }
        vorn_text_add(t, "}", 1);
        return;
    }
    default:
        vorn_panic("unknown value shape");
    }
}

/* The text of the value of the shape in the slot at p, a fresh Str. */
static inline const char *vorn_show(const char *shape, const void *p) {
    vorn_text_t t = vorn_text_new();
    vorn_show_into(&t, shape, p);
    return vorn_text_done(&t);
}

/* The quoted form of s, a fresh Str. */
static inline const char *vorn_quote(const char *s) {
    vorn_text_t t = vorn_text_new();
    vorn_text_quote(&t, s);
    return vorn_text_done(&t);
}

/* "<match "text">" of a regex match. */
static inline const char *vorn_match_show(const vorn_match_t *m) {
    vorn_text_t t = vorn_text_new();
    vorn_text_add(&t, "<match ", 7);
    vorn_text_quote(&t, m->text);
    vorn_text_add(&t, ">", 1);
    return vorn_text_done(&t);
}

/* "<bush name "text">" of a parse-tree node, the name left out when empty. */
static inline const char *vorn_bush_show(const vorn_bush_t *b) {
    vorn_text_t t = vorn_text_new();
    vorn_text_add(&t, "<bush ", 6);
    if (b->name != NULL && b->name[0] != '\0') {
        vorn_text_adds(&t, b->name);
        vorn_text_add(&t, " ", 1);
    }
    vorn_text_quote_n(&t, b->at, (size_t)b->len);
    vorn_text_add(&t, ">", 1);
    return vorn_text_done(&t);
}
