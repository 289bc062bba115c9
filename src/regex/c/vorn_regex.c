/* vorn_regex.c: the matcher of the regex engine's C twin, carried as text by
 * every generated program right after the Unicode tables. It defines the
 * instruction program that the compiler text (which follows it) builds, and
 * runs such a program over a NUL-terminated subject by depth-first
 * backtracking: leftmost start first, then the first path in preference order.
 *
 * Paths stay independent through an undo trail rather than copies: a saved
 * alternative records the trail length at its SPLIT, and resuming it undoes
 * every capture write, visited pair and cut-stack change made since, in
 * reverse order. Because alternatives are resumed last-in first-out, each one
 * sees exactly the captures, visited set and cuts it had when it was saved,
 * while memory stays linear in the length of the current path. Instructions
 * that read a code point, and MATCH, make no visited mark: a read moves pos
 * on and pos never moves back on a path, so no later state could meet it.
 *
 * A greedy loop over one reading instruction (x* or x+ without captures or
 * alternatives inside) scans its code points in a tight loop and saves one
 * range entry, which gives the positions back one at a time, making the
 * loop's visited marks only for the position it resumes; marks at other
 * positions could never be tested again; a program that is only such a loop
 * and MATCH is searched by scanning runs, with no machine. Find skips start
 * positions that no path can begin at (worked out once, when the program is
 * built), and stops past the last place where a byte that every match reads
 * could stand. In a program without back-references, look-arounds or cuts a
 * search expands each loop head state once, and a loop position a failed
 * attempt scanned stays dead for the later ones, as in the host engine.
 *
 * Every function is static inline: generated code and the match helpers stand
 * in the same translation unit, and a program that never matches has cc skip
 * the whole engine (see the prelude's head comment). No allocation failure stops the process: the attempt
 * is abandoned and the search reports no match.
 * Tested by tests/unit/c/regex_twin_test.c and tests/unit/ctwin_diff_test.cpp. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Every allocation of the twin goes through these three, so that a test can
 * make any single one fail; both texts treat a NULL result as an error. */
#ifndef VORN_RE_MALLOC
#define VORN_RE_MALLOC(n) malloc(n)
#endif
#ifndef VORN_RE_REALLOC
#define VORN_RE_REALLOC(p, n) realloc((p), (n))
#endif
#ifndef VORN_RE_FREE
#define VORN_RE_FREE(p) free(p)
#endif

/* Instruction kinds; the numbers are part of the program format. */
enum {
    VORN_RE_OP_CHAR = 0,            /* rune: read one code point equal to rune */
    VORN_RE_OP_CLASS = 1,           /* cls: read one code point in classes[cls] */
    VORN_RE_OP_ANY = 2,             /* read one code point other than U+000A */
    VORN_RE_OP_ANYNL = 3,           /* read one code point */
    VORN_RE_OP_GRAPHEME_X = 4,      /* read one extended grapheme cluster */
    VORN_RE_OP_RGI_EMOJI = 5,       /* read the longest RGI emoji sequence at pos */
    VORN_RE_OP_SPLIT = 6,           /* go on at out; save an alternative at out1 */
    VORN_RE_OP_JMP = 7,             /* go on at out */
    VORN_RE_OP_SAVE = 8,            /* caps[slot] = pos */
    VORN_RE_OP_ASSERT_BOT = 9,      /* pos == 0 */
    VORN_RE_OP_ASSERT_EOT = 10,     /* pos == len */
    VORN_RE_OP_ASSERT_BOL = 11,     /* pos == 0 or the byte before pos is '\n' */
    VORN_RE_OP_ASSERT_EOL = 12,     /* pos == len or the byte at pos is '\n' */
    VORN_RE_OP_ASSERT_EOT_ABS = 13, /* pos == len, or len - 1 when that byte is '\n' */
    VORN_RE_OP_WORD_B = 14,         /* ascii: a word boundary at pos */
    VORN_RE_OP_NWORD_B = 15,        /* ascii: no word boundary at pos */
    VORN_RE_OP_BACKREF = 16,        /* slot, fold: the text of group slot / 2 again */
    VORN_RE_OP_LOOK_START = 17,     /* cls: run look-around cls, go on at its after_pc */
    VORN_RE_OP_LOOK_END = 18,       /* no effect */
    VORN_RE_OP_CUT_MARK = 19,       /* remember the depth of the saved-alternatives stack */
    VORN_RE_OP_CUT = 20,            /* drop the alternatives saved since the last mark */
    VORN_RE_OP_MATCH = 21           /* the path succeeds */
};

enum {
    VORN_RE_LOOK_AHEAD_POS = 0,
    VORN_RE_LOOK_AHEAD_NEG = 1,
    VORN_RE_LOOK_BEHIND_POS = 2,
    VORN_RE_LOOK_BEHIND_NEG = 3
};

/* The match record holds 64 spans: group 0 and at most 63 capture groups. */
#define VORN_RE_MAX_SPANS 64

/* The most paths, and reads per path, a program's heads describe. */
#define VORN_RE_HEADS 8
#define VORN_RE_HEAD_LEN 8

/* The most ASCII lead bytes a search looks for eight bytes at a time. */
#define VORN_RE_LEAD_WORDS 4

/* A code-point range, both ends included. */
typedef struct {
    int32_t lo;
    int32_t hi;
} vorn_regex_range_t;

/* A compiled class: ranges sorted by lo and disjoint, inverted by negated.
 * ascii holds the answer for the ASCII code points (bit c % 32 of word
 * c / 32, negation applied), made when the program is built: runs of ASCII
 * text are tested without a look at the ranges. */
typedef struct {
    int32_t negated;
    vorn_regex_range_t *ranges;
    int32_t range_count;
    uint32_t ascii[4];
} vorn_regex_class_t;

/* One instruction; the fields an op does not use are 0. op reads rune (CHAR),
 * cls (CLASS: class index; LOOK_START: look index), out (SPLIT, JMP), out1
 * (SPLIT), slot (SAVE; BACKREF: the group's start slot), fold (BACKREF) and
 * ascii (WORD_B, NWORD_B). */
typedef struct {
    int32_t op;
    int32_t rune;
    int32_t cls;
    int32_t out;
    int32_t out1;
    int32_t slot;
    int32_t fold;
    int32_t ascii;
} vorn_regex_inst_t;

/* One look-around: its kind, the lookbehind widths in code points (0 for a
 * lookahead) and the pc after the LOOK_END that follows its LOOK_START. */
typedef struct {
    int32_t kind;
    int32_t minw;
    int32_t maxw;
    int32_t after_pc;
} vorn_regex_look_t;

/* Where an attempt can begin, from the instructions every path meets first.
 * With mode VORN_RE_START_BYTES, the bytes at which some path can read its
 * first code point: a byte below 0x80 always reads as itself, so for those
 * the test is exact; a higher byte may start a longer sequence that (read
 * leniently) decodes to almost anything, so every instruction that can read
 * at all accepts them. */
enum {
    VORN_RE_START_ANY = 0,   /* every position */
    VORN_RE_START_BYTES = 1, /* positions whose byte is in ok */
    VORN_RE_START_TEXT = 2,  /* position 0 only (every path tests \A first) */
    VORN_RE_START_LINE = 3   /* position 0 and positions after a line feed */
};

typedef struct {
    int mode;
    unsigned char ok[256];
} vorn_regex_filter_t;

/* A program owns every array below, each class's ranges and its sub-programs;
 * looks[k] and subprogs[k] describe look-around k. */
typedef struct vorn_regex_program {
    int32_t version;
    vorn_regex_inst_t *insts;
    int32_t inst_count;
    vorn_regex_class_t *classes;
    int32_t class_count;
    int32_t num_cap;
    vorn_regex_look_t *looks;
    int32_t look_count;
    struct vorn_regex_program **subprogs;
    int32_t subprog_count;
    /* marks[pc] != 0 when pc lies on a cycle of instructions that may pass
     * without reading: only there can a path meet (pc, pos) again, so only
     * there is the visited mark worth making. NULL: mark every instruction
     * that does not always read. */
    unsigned char *marks;
    /* Made when the program is built, as marks is: where a search's
     * attempts can begin, and, for a program that is one greedy loop over
     * one reading instruction and MATCH with no groups (x+ or x*), the
     * body's pc in run_body (else -1) and the fewest code points a match
     * reads in run_min. Such a program's match from a start is the longest
     * run there. run_one marks a program that is the body and MATCH (x, or
     * \X), whose match is one read. */
    vorn_regex_filter_t filter;
    int32_t run_body;
    int32_t run_min;
    int32_t run_one;
    /* Also made when the program is built: the first reads of every path
     * from pc 0, when each path reads before it tests anything else. Head h
     * reads head_len[h] code points in a row (SAVEs between them skipped),
     * the k-th one an ASCII byte in head[h][k] (bit c % 32 of word c / 32)
     * or a code point above ASCII. lead[b] tells whether a code point
     * starting with byte b may pass some head's first read: exact for every
     * byte, where filter.ok lets every byte of 0x80 and above pass. second[b]
     * tells whether an ASCII byte b may follow an ASCII first read: it is
     * some head's second read, or some head reads only once (every byte of
     * 0x80 and above may). A start where every head meets an ASCII byte
     * outside its set is no candidate. head_count is 0 when the shape is
     * unknown, and then every byte is a candidate in lead and second. */
    int32_t head_count;
    int32_t head_len[VORN_RE_HEADS];
    uint32_t head[VORN_RE_HEADS][VORN_RE_HEAD_LEN][4];
    unsigned char lead[256];
    unsigned char second[256];
    /* For the k-th read (k < union_len, the fewest reads of any head), the
     * ASCII bytes some head's k-th read accepts: a start whose k-th byte is
     * ASCII and not among them is no candidate, whatever the head. */
    int32_t union_len;
    unsigned char head_union[VORN_RE_HEAD_LEN][128];
    /* The ASCII bytes b with lead[b], in lead_ascii when there are at most
     * VORN_RE_LEAD_WORDS of them; their count either way. */
    int32_t lead_ascii_count;
    unsigned char lead_ascii[VORN_RE_LEAD_WORDS];
    /* An ASCII byte that every match reads, or -1; made when the program is
     * built (vorn_regex_required_byte). A search gives up at once where it
     * no longer occurs, so a subject without it costs no attempt at all. */
    int32_t need;
    /* heads[pc] != 0 for a loop head (the target of a jump back that is no
     * greedy single-instruction loop) of a program with no back-reference,
     * look-around or cut; NULL for any other program, or when memory ran
     * out. Such a program's success from (pc, pos) depends on nothing else,
     * so a search expands each head state once: a state met again either
     * lies on the path (which the visited rule fails) or had every path
     * from it fail already, in this attempt or an earlier one. No pattern
     * then makes a search exponential in the subject's length. */
    unsigned char *heads;
    /* 1 for a program with no back-reference, look-around or cut: a failed
     * attempt's loop positions then stay dead for the search's later
     * attempts (see vorn_regex_loop). */
    int32_t memo;
    /* 1 for a program whose instructions from pc 0 on, each passing to the
     * next, read, save or test up to MATCH (no split, jump, look-around,
     * cut or back-reference): it has one path, which a search reads
     * straight through without a machine (vorn_regex_linear_attempt). Made
     * when the program is built. */
    int32_t linear;
} vorn_regex_program_t;

/* The result of a search; a failed one is all zero. spans[g] holds the byte
 * offsets of group g, -1 for a group that did not take part. */
typedef struct {
    int32_t matched;
    int32_t span_count;
    int32_t spans[VORN_RE_MAX_SPANS][2];
} vorn_regex_match_t;

/* The grapheme-cluster scan state. */
typedef struct {
    int32_t prev;
    int32_t ri_run;
    int32_t pict_extend;
    int32_t pict_zwj;
} vorn_regex_gstate_t;

/* Kinds of undo records. */
enum {
    VORN_RE_UNDO_SAVE = 0,     /* a: slot, b: the value it held */
    VORN_RE_UNDO_SEEN = 1,     /* a visited pair was added */
    VORN_RE_UNDO_CUT_PUSH = 2, /* a depth was pushed onto the cut stack */
    VORN_RE_UNDO_CUT_POP = 3   /* b: the depth popped off the cut stack */
};

typedef struct {
    int32_t kind;
    int32_t a;
    int32_t b;
} vorn_regex_undo_t;

/* A saved alternative: where it resumes and the trail length it owns. With
 * loop >= 0 it stands for the alternatives the greedy loop whose SPLIT is at
 * loop saved at every position from lo to pos (jmp: the loop's JMP, or -1);
 * it resumes at pos and stays, one code point shorter, until lo is given
 * back. */
typedef struct {
    int32_t pc;
    int32_t pos;
    int32_t trail_len;
    int32_t loop;
    int32_t jmp;
    int32_t lo;
} vorn_regex_saved_t;

/* Positions lo..hi (empty when hi < lo) of one loop. */
typedef struct {
    int32_t lo;
    int32_t hi;
} vorn_regex_span_t;

/* The positions a loop at pc scanned during the current attempt. */
typedef struct {
    int32_t pc;
    vorn_regex_span_t span;
} vorn_regex_scanned_t;

#define VORN_RE_PENDING 64
#define VORN_RE_TRAIL_ROOM 32
#define VORN_RE_STACK_ROOM 16

/* The state of one attempt (one start position, or one look-around run).
 * seen is an open-addressed set of (pc, pos) keys; it is emptied only by
 * undoing its trail records, newest first, which keeps every remaining key on
 * its probe path. */
typedef struct {
    const vorn_regex_program_t *prog;
    const char *s;
    int32_t len;
    int32_t *caps; /* points at caps_room */
    int32_t cap_count;
    int32_t caps_room[2 * VORN_RE_MAX_SPANS];
    uint64_t *seen;
    int32_t seen_cap;
    int32_t seen_count;
    vorn_regex_undo_t *trail;
    int32_t trail_len;
    int32_t trail_cap;
    vorn_regex_saved_t *stack;
    int32_t stack_len;
    int32_t stack_cap;
    int32_t *cuts;
    int32_t cuts_len;
    int32_t cuts_cap;
    /* The head states (prog->heads) entered since the machine was made, in
     * an open-addressed set that only grows: a find runs its attempts on
     * one machine, and a state of a failed attempt stays dead. */
    uint64_t *entered;
    int32_t entered_cap;
    int32_t entered_count;
    /* With memo (a memo program, no fixed end), the positions each greedy
     * loop scanned in the failed attempts, by the pc of its SPLIT (NULL
     * until one failed), and those of the current attempt: a path that
     * meets such a loop again at such a position fails at once, as the
     * host engine's machine does. */
    int memo;
    vorn_regex_span_t *dead;
    vorn_regex_scanned_t pending[VORN_RE_PENDING];
    int32_t pending_count;
    /* The first slots of trail and stack: a short search allocates
     * nothing. */
    vorn_regex_undo_t trail_room[VORN_RE_TRAIL_ROOM];
    vorn_regex_saved_t stack_room[VORN_RE_STACK_ROOM];
} vorn_regex_machine_t;

#define VORN_RE_SEEN_EMPTY UINT64_MAX

/* Results of one attempt. */
enum { VORN_RE_NO_MATCH = 0, VORN_RE_MATCHED = 1, VORN_RE_NO_MEMORY = -1 };

/* n bytes, or NULL when memory runs out; a request of 0 bytes asks for 1. */
static inline void *vorn_regex_alloc(size_t n) {
    return VORN_RE_MALLOC(n == 0 ? 1 : n);
}

/* The array data (with *cap slots of elem bytes) grown to first slots, or
 * doubled; NULL when memory runs out, and then data and *cap are unchanged. */
static inline void *vorn_regex_grow(void *data, int32_t *cap, size_t elem, int32_t first) {
    int32_t ncap = first;
    void *p;
    if (*cap > 0) {
        if (*cap > INT32_MAX / 2) {
            return NULL;
        }
        ncap = *cap * 2;
    }
    if ((size_t)ncap > SIZE_MAX / elem) {
        return NULL;
    }
    p = VORN_RE_REALLOC(data, (size_t)ncap * elem);
    if (p != NULL) {
        *cap = ncap;
    }
    return p;
}

/* vorn_regex_grow for an array that starts in the fixed room of *cap
 * slots: the first growth moves it to the heap. */
static inline void *vorn_regex_grow_room(void *data, const void *room, int32_t *cap, size_t elem) {
    int32_t old = *cap;
    void *p;
    if (data != room) {
        return vorn_regex_grow(data, cap, elem, old);
    }
    p = vorn_regex_grow(NULL, cap, elem, old);
    if (p != NULL) {
        memcpy(p, room, (size_t)old * elem);
    }
    return p;
}

/* A copy of n integers, NULL for n <= 0 or when memory runs out. */
static inline int32_t *vorn_regex_clone_i32(const int32_t *src, int32_t n) {
    int32_t *copy;
    if (n <= 0) {
        return NULL;
    }
    copy = (int32_t *)vorn_regex_alloc((size_t)n * sizeof *copy);
    if (copy != NULL) {
        memcpy(copy, src, (size_t)n * sizeof *copy);
    }
    return copy;
}

/* ---- Reading the subject ---------------------------------------------- */

/* Reads the code point at pos: 1 and *r, *next set, or 0 outside [0, len).
 * The lead byte alone decides the length, without testing the bytes after
 * it; a byte that cannot lead (or leads too close to the end) reads as the
 * code point of its own value, one byte long. */
static inline int vorn_regex_read_rune(const char *s, int32_t len, int32_t pos, int32_t *r, int32_t *next) {
    const unsigned char *u = (const unsigned char *)s;
    unsigned char b;
    if (pos < 0 || pos >= len) {
        return 0;
    }
    b = u[pos];
    if (b >= 0xC0 && b < 0xE0 && pos + 1 < len) {
        *r = ((int32_t)(b & 0x1F) << 6) | (u[pos + 1] & 0x3F);
        *next = pos + 2;
    } else if (b >= 0xE0 && b < 0xF0 && pos + 2 < len) {
        *r = ((int32_t)(b & 0x0F) << 12) | ((int32_t)(u[pos + 1] & 0x3F) << 6) | (u[pos + 2] & 0x3F);
        *next = pos + 3;
    } else if (b >= 0xF0 && b < 0xF8 && pos + 3 < len) {
        *r = ((int32_t)(b & 0x07) << 18) | ((int32_t)(u[pos + 1] & 0x3F) << 12) |
             ((int32_t)(u[pos + 2] & 0x3F) << 6) | (u[pos + 3] & 0x3F);
        *next = pos + 4;
    } else {
        *r = b;
        *next = pos + 1;
    }
    return 1;
}

static inline int vorn_regex_is_rune_start(unsigned char b) {
    return (b & 0xC0) != 0x80;
}

/* A start offset snapped into [0, len], forward to the next byte that is not
 * a continuation byte. */
static inline int32_t vorn_regex_clamp_start(const char *s, int32_t len, int32_t pos) {
    if (pos < 1) {
        return 0;
    }
    if (pos >= len) {
        return len;
    }
    while (pos < len && !vorn_regex_is_rune_start((unsigned char)s[pos])) {
        pos++;
    }
    return pos;
}

/* The offset of the code point before pos: the nearest earlier byte that is
 * not a continuation byte, stopping at 0; -1 at 0. */
static inline int32_t vorn_regex_prev_rune_start(const char *s, int32_t pos) {
    if (pos <= 0) {
        return -1;
    }
    pos--;
    while (pos > 0 && !vorn_regex_is_rune_start((unsigned char)s[pos])) {
        pos--;
    }
    return pos;
}

/* pos moved back w code points, no further than 0. */
static inline int32_t vorn_regex_walk_back_scalars(const char *s, int32_t pos, int32_t w) {
    int32_t i;
    for (i = 0; i < w && pos > 0; i++) {
        pos = vorn_regex_prev_rune_start(s, pos);
    }
    return pos;
}

/* The offset after the code point at pos; len at or past the end (and 0
 * before the start). */
static inline int32_t vorn_regex_next_start(const char *s, int32_t len, int32_t pos) {
    int32_t r;
    int32_t next;
    if (pos >= len) {
        return len;
    }
    if (pos < 0) {
        return 0;
    }
    vorn_regex_read_rune(s, len, pos, &r, &next);
    return next;
}

/* ---- Single-step tests -------------------------------------------------- */

/* Binary search: the compiler keeps every class sorted by lo and disjoint.
 * An ASCII code point lies in the first few ranges, where a short scan is
 * quicker. */
static inline int vorn_regex_class_match(const vorn_regex_class_t *c, int32_t r) {
    int32_t lo = 0;
    int32_t hi = c->range_count - 1;
    int found = 0;
    if (r >= 0 && r < 0x80) {
        for (; lo <= hi && c->ranges[lo].lo <= r; lo++) {
            if (r <= c->ranges[lo].hi) {
                return !c->negated;
            }
        }
        return c->negated;
    }
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (r < c->ranges[mid].lo) {
            hi = mid - 1;
        } else if (r > c->ranges[mid].hi) {
            lo = mid + 1;
        } else {
            found = 1;
            break;
        }
    }
    return c->negated ? !found : found;
}

static inline int vorn_regex_ascii_word(int32_t r) {
    return (r >= '0' && r <= '9') || (r >= 'A' && r <= 'Z') || (r >= 'a' && r <= 'z') || r == '_';
}

static inline int vorn_regex_word_at(const char *s, int32_t len, int32_t pos, int ascii) {
    int32_t r;
    int32_t next;
    if (!vorn_regex_read_rune(s, len, pos, &r, &next)) {
        return 0;
    }
    if (r < 128 || ascii) {
        return vorn_regex_ascii_word(r);
    }
    return vorn_is_word_rune(r);
}

static inline int vorn_regex_word_boundary(const char *s, int32_t len, int32_t pos, int ascii) {
    int32_t prev = vorn_regex_prev_rune_start(s, pos);
    int before = prev >= 0 && vorn_regex_word_at(s, len, prev, ascii);
    return before != vorn_regex_word_at(s, len, pos, ascii);
}

/* Whether a and b are one code point or lie in one simple case-folding orbit. */
static inline int vorn_regex_same_fold(int32_t a, int32_t b) {
    int32_t r = a;
    if (a == b) {
        return 1;
    }
    for (;;) {
        r = vorn_simple_fold(r);
        if (r == a) {
            return 0;
        }
        if (r == b) {
            return 1;
        }
    }
}

/* The text of the group whose start slot is slot, again at pos; 1 and
 * *next_out on success. The captured text is read as a text of its own. */
static inline int vorn_regex_backref(const char *s, int32_t len, int32_t pos, const int32_t *caps,
                              int32_t cap_count, int32_t slot, int fold, int32_t *next_out) {
    int32_t st;
    int32_t en;
    if (slot < 0 || slot + 1 >= cap_count) {
        return 0;
    }
    st = caps[slot];
    en = caps[slot + 1];
    if (st < 0 || en < st || en > len) {
        return 0;
    }
    if (!fold) {
        if (en - st > len - pos || memcmp(s + st, s + pos, (size_t)(en - st)) != 0) {
            return 0;
        }
        *next_out = pos + (en - st);
        return 1;
    }
    while (st < en) {
        int32_t a = 0;
        int32_t b = 0;
        int32_t next_a;
        int32_t next_b;
        if (!vorn_regex_read_rune(s, len, pos, &b, &next_b)) {
            return 0;
        }
        vorn_regex_read_rune(s, en, st, &a, &next_a);
        if (!vorn_regex_same_fold(b, a)) {
            return 0;
        }
        st = next_a;
        pos = next_b;
    }
    *next_out = pos;
    return 1;
}

/* ---- Grapheme clusters and emoji sequences --------------------------------- */

static inline int vorn_regex_is_ext_pict(const vorn_unicode_table_t *pict, int32_t r) {
    return pict != NULL && vorn_rune_in_ranges(r, pict->ranges, pict->count);
}

static inline void vorn_regex_gstate_accept(vorn_regex_gstate_t *g, int32_t cls, int pict) {
    g->prev = cls;
    g->ri_run = cls == VORN_GCB_REGIONAL_INDICATOR ? g->ri_run + 1 : 0;
    if (pict) {
        g->pict_extend = 1;
        g->pict_zwj = 0;
    } else if (g->pict_extend && cls == VORN_GCB_EXTEND) {
        /* still inside Extended_Pictographic Extend* */
    } else if (g->pict_extend && cls == VORN_GCB_ZWJ) {
        g->pict_extend = 0;
        g->pict_zwj = 1;
    } else {
        g->pict_extend = 0;
        g->pict_zwj = 0;
    }
}

static inline int vorn_regex_is_control(int32_t cls) {
    return cls == VORN_GCB_CR || cls == VORN_GCB_LF || cls == VORN_GCB_CONTROL;
}

/* Whether a cluster boundary falls before a code point of class cls. */
static inline int vorn_regex_gbreak_before(const vorn_regex_gstate_t *g, int32_t cls, int pict) {
    int32_t prev = g->prev;
    if (prev == VORN_GCB_CR && cls == VORN_GCB_LF) {
        return 0; /* GB3 */
    }
    if (vorn_regex_is_control(prev) || vorn_regex_is_control(cls)) {
        return 1; /* GB4, GB5 */
    }
    if (prev == VORN_GCB_L &&
        (cls == VORN_GCB_L || cls == VORN_GCB_V || cls == VORN_GCB_LV || cls == VORN_GCB_LVT)) {
        return 0; /* GB6 */
    }
    if ((prev == VORN_GCB_LV || prev == VORN_GCB_V) && (cls == VORN_GCB_V || cls == VORN_GCB_T)) {
        return 0; /* GB7 */
    }
    if ((prev == VORN_GCB_LVT || prev == VORN_GCB_T) && cls == VORN_GCB_T) {
        return 0; /* GB8 */
    }
    if (cls == VORN_GCB_EXTEND || cls == VORN_GCB_ZWJ || cls == VORN_GCB_SPACINGMARK ||
        prev == VORN_GCB_PREPEND) {
        return 0; /* GB9, GB9a, GB9b */
    }
    if (g->pict_zwj && pict) {
        return 0; /* GB11 */
    }
    if (cls == VORN_GCB_REGIONAL_INDICATOR && g->ri_run % 2 == 1) {
        return 0; /* GB12, GB13 */
    }
    return 1; /* GB999 */
}

/* The end of the extended grapheme cluster that starts at start < len. */
static inline int32_t vorn_regex_grapheme_end(const char *s, int32_t len, int32_t start) {
    const unsigned char *u = (const unsigned char *)s;
    const vorn_unicode_table_t *pict;
    vorn_regex_gstate_t g = {0, 0, 0, 0};
    int32_t r = 0;
    int32_t pos = start + 1;
    /* An ASCII code point other than CR before an ASCII byte (or the end) is
     * a cluster of its own: every rule that joins two code points involves
     * CR LF or a class outside ASCII. */
    if (u[start] < 0x80 && u[start] != '\r' && (start + 1 == len || u[start + 1] < 0x80)) {
        return start + 1;
    }
    pict = vorn_unicode_property("Extended_Pictographic");
    vorn_regex_read_rune(s, len, start, &r, &pos);
    vorn_regex_gstate_accept(&g, vorn_grapheme_cbreak(r), vorn_regex_is_ext_pict(pict, r));
    for (;;) {
        int32_t next;
        int32_t cls;
        int is_pict;
        if (!vorn_regex_read_rune(s, len, pos, &r, &next)) {
            return pos;
        }
        cls = vorn_grapheme_cbreak(r);
        is_pict = vorn_regex_is_ext_pict(pict, r);
        if (vorn_regex_gbreak_before(&g, cls, is_pict)) {
            return pos;
        }
        vorn_regex_gstate_accept(&g, cls, is_pict);
        pos = next;
    }
}

/* The first RGI sequence (the list runs longest first) standing in full at
 * pos: 1 and *end_out, or 0. */
static inline int vorn_regex_rgi_emoji(const char *s, int32_t len, int32_t pos, int32_t *end_out) {
    int32_t i;
    if (pos < 0 || pos >= len) {
        return 0;
    }
    for (i = 0; i < vorn_rgi_emoji_count; i++) {
        const char *seq = vorn_rgi_emoji_sequences[i];
        int32_t n = vorn_rgi_emoji_lengths[i];
        if (n <= len - pos && seq[0] == s[pos] && memcmp(seq, s + pos, (size_t)n) == 0) {
            *end_out = pos + n;
            return 1;
        }
    }
    return 0;
}

/* ---- The machine ---------------------------------------------------------- */

static inline void vorn_regex_machine_free(vorn_regex_machine_t *m) {
    VORN_RE_FREE(m->seen);
    if (m->trail != m->trail_room) {
        VORN_RE_FREE(m->trail);
    }
    if (m->stack != m->stack_room) {
        VORN_RE_FREE(m->stack);
    }
    VORN_RE_FREE(m->cuts);
    VORN_RE_FREE(m->entered);
    VORN_RE_FREE(m->dead);
}

/* Forgets what earlier attempts learnt: the head states and loop positions
 * from which no match follows. Those facts hold for one subject, and only
 * while no attempt has matched: a search stops at its first match, but a
 * machine kept for anchored attempts on many subjects (a grammar's regex
 * atom) must forget them when either stops holding. */
static inline void vorn_regex_machine_forget(vorn_regex_machine_t *m) {
    VORN_RE_FREE(m->entered);
    m->entered = NULL;
    m->entered_cap = 0;
    m->entered_count = 0;
    VORN_RE_FREE(m->dead);
    m->dead = NULL;
    m->pending_count = 0;
}

/* A machine over the first len bytes of s for a runnable prog; 0, or -1
 * when prog has more groups than the machine holds. The captures live in
 * the machine itself (a runnable program has at most 64 spans), and the
 * visited set's table is made by the first mark: most searches make none,
 * and a find-all loop starts a machine for every match. */
static inline int vorn_regex_machine_init(vorn_regex_machine_t *m, const vorn_regex_program_t *prog,
                                   const char *s, int32_t len) {
    m->prog = prog;
    m->s = s;
    m->len = len;
    m->cap_count = 2 * (prog->num_cap + 1);
    m->caps = m->caps_room;
    m->seen = NULL;
    m->seen_cap = 0;
    m->seen_count = 0;
    m->trail = m->trail_room;
    m->trail_len = 0;
    m->trail_cap = VORN_RE_TRAIL_ROOM;
    m->stack = m->stack_room;
    m->stack_len = 0;
    m->stack_cap = VORN_RE_STACK_ROOM;
    m->cuts = NULL;
    m->cuts_len = 0;
    m->cuts_cap = 0;
    m->entered = NULL;
    m->entered_cap = 0;
    m->entered_count = 0;
    m->memo = 0;
    m->dead = NULL;
    m->pending_count = 0;
    return m->cap_count <= 2 * VORN_RE_MAX_SPANS ? 0 : -1;
}

/* Whether the instruction in at pc makes a visited mark. */
static inline int vorn_regex_marks_at(const vorn_regex_program_t *prog, const vorn_regex_inst_t *in, int32_t pc) {
    if (in->op <= VORN_RE_OP_RGI_EMOJI || in->op == VORN_RE_OP_MATCH) {
        return 0;
    }
    return prog->marks == NULL || prog->marks[pc];
}

static inline uint64_t vorn_regex_seen_key(int32_t pc, int32_t pos) {
    return ((uint64_t)(uint32_t)pc << 32) | (uint32_t)pos;
}

static inline int32_t vorn_regex_seen_slot(const vorn_regex_machine_t *m, uint64_t key) {
    uint64_t h = key * UINT64_C(0x9E3779B97F4A7C15);
    int32_t mask = m->seen_cap - 1;
    int32_t i = (int32_t)((h >> 32) & (uint64_t)mask);
    while (m->seen[i] != VORN_RE_SEEN_EMPTY && m->seen[i] != key) {
        i = (i + 1) & mask;
    }
    return i;
}

static inline int vorn_regex_seen_has(const vorn_regex_machine_t *m, int32_t pc, int32_t pos) {
    uint64_t key = vorn_regex_seen_key(pc, pos);
    return m->seen_cap > 0 && m->seen[vorn_regex_seen_slot(m, key)] == key;
}

static inline int vorn_regex_trail_push(vorn_regex_machine_t *m, int32_t kind, int32_t a, int32_t b) {
    if (m->trail_len == m->trail_cap) {
        void *p = vorn_regex_grow_room(m->trail, m->trail_room, &m->trail_cap, sizeof *m->trail);
        if (p == NULL) {
            return -1;
        }
        m->trail = (vorn_regex_undo_t *)p;
    }
    m->trail[m->trail_len].kind = kind;
    m->trail[m->trail_len].a = a;
    m->trail[m->trail_len].b = b;
    m->trail_len++;
    return 0;
}

/* Doubles the visited set (or makes its first 16 slots), re-adding the keys
 * in the order they were added so that undoing them newest first stays
 * exact. */
static inline int vorn_regex_seen_rehash(vorn_regex_machine_t *m) {
    int32_t cap = m->seen_cap;
    uint64_t *table = (uint64_t *)vorn_regex_grow(NULL, &cap, sizeof *table, 16);
    int32_t i;
    if (table == NULL) {
        return -1;
    }
    for (i = 0; i < cap; i++) {
        table[i] = VORN_RE_SEEN_EMPTY;
    }
    VORN_RE_FREE(m->seen);
    m->seen = table;
    m->seen_cap = cap;
    for (i = 0; i < m->trail_len; i++) {
        if (m->trail[i].kind == VORN_RE_UNDO_SEEN) {
            uint64_t key = vorn_regex_seen_key(m->trail[i].a, m->trail[i].b);
            m->seen[vorn_regex_seen_slot(m, key)] = key;
        }
    }
    return 0;
}

/* Adds (pc, pos), not yet present, to the visited set. */
static inline int vorn_regex_seen_add(vorn_regex_machine_t *m, int32_t pc, int32_t pos) {
    uint64_t key = vorn_regex_seen_key(pc, pos);
    if (vorn_regex_trail_push(m, VORN_RE_UNDO_SEEN, pc, pos) != 0) {
        return -1;
    }
    if ((m->seen_count + 1) * 2 > m->seen_cap && vorn_regex_seen_rehash(m) != 0) {
        m->trail_len--;
        return -1;
    }
    m->seen[vorn_regex_seen_slot(m, key)] = key;
    m->seen_count++;
    return 0;
}

/* Undoes the trail down to length n, newest record first. */
static inline void vorn_regex_undo_to(vorn_regex_machine_t *m, int32_t n) {
    while (m->trail_len > n) {
        const vorn_regex_undo_t *u = &m->trail[--m->trail_len];
        if (u->kind == VORN_RE_UNDO_SAVE) {
            m->caps[u->a] = u->b;
        } else if (u->kind == VORN_RE_UNDO_SEEN) {
            uint64_t key = vorn_regex_seen_key(u->a, u->b);
            m->seen[vorn_regex_seen_slot(m, key)] = VORN_RE_SEEN_EMPTY;
            m->seen_count--;
        } else if (u->kind == VORN_RE_UNDO_CUT_PUSH) {
            m->cuts_len--;
        } else {
            m->cuts[m->cuts_len++] = u->b;
        }
    }
}

static inline int vorn_regex_set_cap(vorn_regex_machine_t *m, int32_t slot, int32_t value) {
    if (vorn_regex_trail_push(m, VORN_RE_UNDO_SAVE, slot, m->caps[slot]) != 0) {
        return -1;
    }
    m->caps[slot] = value;
    return 0;
}

static inline int vorn_regex_cut_push(vorn_regex_machine_t *m) {
    if (m->cuts_len == m->cuts_cap) {
        void *p = vorn_regex_grow(m->cuts, &m->cuts_cap, sizeof *m->cuts, 4);
        if (p == NULL) {
            return -1;
        }
        m->cuts = (int32_t *)p;
    }
    if (vorn_regex_trail_push(m, VORN_RE_UNDO_CUT_PUSH, 0, 0) != 0) {
        return -1;
    }
    m->cuts[m->cuts_len++] = m->stack_len;
    return 0;
}

/* CUT: pops the newest mark and drops the alternatives saved above it. */
static inline int vorn_regex_cut(vorn_regex_machine_t *m) {
    int32_t w;
    if (m->cuts_len == 0) {
        return 0;
    }
    w = m->cuts[m->cuts_len - 1];
    if (vorn_regex_trail_push(m, VORN_RE_UNDO_CUT_POP, 0, w) != 0) {
        return -1;
    }
    m->cuts_len--;
    if (w >= 0 && m->stack_len >= w) {
        m->stack_len = w;
    }
    return 0;
}

/* Saves the alternative that resumes at pc with the current position. */
static inline int vorn_regex_push(vorn_regex_machine_t *m, int32_t pc, int32_t pos) {
    if (m->stack_len == m->stack_cap) {
        void *p = vorn_regex_grow_room(m->stack, m->stack_room, &m->stack_cap, sizeof *m->stack);
        if (p == NULL) {
            return -1;
        }
        m->stack = (vorn_regex_saved_t *)p;
    }
    m->stack[m->stack_len].pc = pc;
    m->stack[m->stack_len].pos = pos;
    m->stack[m->stack_len].trail_len = m->trail_len;
    m->stack[m->stack_len].loop = -1;
    m->stack[m->stack_len].jmp = -1;
    m->stack[m->stack_len].lo = pos;
    m->stack_len++;
    return 0;
}

static inline int vorn_regex_is_continuation(unsigned char b) {
    return b >= 0x80 && b < 0xC0;
}

/* Whether the path must fail at once at the exit pc when resumed at pos:
 * a CHAR of an ASCII rune can only pass at its own byte or at a byte that
 * leads a longer sequence. */
static inline int vorn_regex_exit_fails(const vorn_regex_machine_t *m, int32_t pc, int32_t pos) {
    const vorn_regex_inst_t *in;
    unsigned char b;
    if (pc < 0 || pc >= m->prog->inst_count || pos >= m->len) {
        return 0;
    }
    in = &m->prog->insts[pc];
    b = (unsigned char)m->s[pos];
    return in->op == VORN_RE_OP_CHAR && in->rune >= 0 && in->rune < 0x80 && b < 0xC0 && b != in->rune;
}

/* Whether the loop's visited marks at a resumed position can still be
 * tested: not when the exit reads (moving pos on) or matches first, nor
 * when neither the loop's SPLIT nor its JMP is ever marked. */
static inline int vorn_regex_exit_needs_marks(const vorn_regex_machine_t *m, int32_t pc, int32_t loop, int32_t jmp) {
    const vorn_regex_program_t *prog = m->prog;
    int32_t op;
    if (pc < 0 || pc >= prog->inst_count) {
        return 0;
    }
    op = prog->insts[pc].op;
    if (op <= VORN_RE_OP_RGI_EMOJI || op == VORN_RE_OP_MATCH) {
        return 0;
    }
    return prog->marks == NULL || prog->marks[loop] || (jmp >= 0 && prog->marks[jmp]);
}

/* Resumes the newest saved alternative: 1, or 0 when there is none, or -1
 * when memory runs out. A loop's range entry gives back its newest position
 * where the exit may pass; every code point it scanned was read cleanly, so
 * the position before is the nearest byte that is no continuation byte. */
static inline int vorn_regex_backtrack(vorn_regex_machine_t *m, int32_t *pc, int32_t *pos) {
    while (m->stack_len > 0) {
        vorn_regex_saved_t *top = &m->stack[m->stack_len - 1];
        int32_t at;
        vorn_regex_undo_to(m, top->trail_len);
        *pc = top->pc;
        at = top->pos;
        if (top->loop < 0) {
            m->stack_len--;
            *pos = at;
            return 1;
        }
        while (at > top->lo && vorn_regex_exit_fails(m, *pc, at)) {
            at--;
            while (at > top->lo && vorn_regex_is_continuation((unsigned char)m->s[at])) {
                at--;
            }
        }
        *pos = at;
        if (at == top->lo) {
            m->stack_len--;
            if (vorn_regex_exit_fails(m, *pc, at)) {
                continue;
            }
            return 1; /* the loop's SPLIT mark at lo belongs to the saved state */
        }
        top->pos = at - 1;
        while (top->pos > top->lo && vorn_regex_is_continuation((unsigned char)m->s[top->pos])) {
            top->pos--;
        }
        if (vorn_regex_exit_needs_marks(m, *pc, top->loop, top->jmp) &&
            ((top->jmp >= 0 && vorn_regex_seen_add(m, top->jmp, at) != 0) ||
             vorn_regex_seen_add(m, top->loop, at) != 0)) {
            return -1;
        }
        return 1;
    }
    return 0;
}

static inline int vorn_regex_attempt(const vorn_regex_program_t *prog, const char *s, int32_t len,
                              int32_t start, int32_t anchor_end, const int32_t *inherit,
                              int32_t inherit_len, vorn_regex_match_t *out);

/* Runs look-around k at pos: VORN_RE_MATCHED to go on (the captures of a
 * positive look-around copied in), VORN_RE_NO_MATCH to fail the path. */
static inline int vorn_regex_look(vorn_regex_machine_t *m, int32_t k, int32_t pos) {
    const vorn_regex_program_t *prog = m->prog;
    const vorn_regex_program_t *sub;
    const vorn_regex_look_t *look;
    vorn_regex_match_t run;
    int res = VORN_RE_NO_MATCH;
    int32_t g;
    if (k < 0 || k >= prog->look_count || k >= prog->subprog_count || prog->subprogs[k] == NULL) {
        return VORN_RE_NO_MATCH;
    }
    sub = prog->subprogs[k];
    look = &prog->looks[k];
    if (look->kind == VORN_RE_LOOK_AHEAD_POS || look->kind == VORN_RE_LOOK_AHEAD_NEG) {
        res = vorn_regex_attempt(sub, m->s, m->len, pos, -1, m->caps, m->cap_count, &run);
    } else {
        int32_t w;
        int32_t last = -1;
        for (w = look->minw; w <= look->maxw && res == VORN_RE_NO_MATCH; w++) {
            int32_t from = vorn_regex_walk_back_scalars(m->s, pos, w);
            if (from == last) {
                break; /* stuck at offset 0: every wider run starts here too */
            }
            last = from;
            res = vorn_regex_attempt(sub, m->s, m->len, from, pos, m->caps, m->cap_count, &run);
            if (w == INT32_MAX) {
                break;
            }
        }
    }
    if (res == VORN_RE_NO_MEMORY) {
        return res;
    }
    if (look->kind == VORN_RE_LOOK_AHEAD_NEG || look->kind == VORN_RE_LOOK_BEHIND_NEG) {
        return res == VORN_RE_MATCHED ? VORN_RE_NO_MATCH : VORN_RE_MATCHED;
    }
    if (res != VORN_RE_MATCHED) {
        return VORN_RE_NO_MATCH;
    }
    for (g = 1; g < run.span_count && 2 * g + 1 < m->cap_count; g++) {
        if (vorn_regex_set_cap(m, 2 * g, run.spans[g][0]) != 0 ||
            vorn_regex_set_cap(m, 2 * g + 1, run.spans[g][1]) != 0) {
            return VORN_RE_NO_MEMORY;
        }
    }
    return VORN_RE_MATCHED;
}

/* Whether the reading instruction in (CHAR, CLASS, ANY or ANYNL) accepts r. */
static inline int vorn_regex_accepts(const vorn_regex_program_t *prog, const vorn_regex_inst_t *in, int32_t r) {
    switch (in->op) {
    case VORN_RE_OP_CHAR:
        return r == in->rune;
    case VORN_RE_OP_CLASS:
        if (in->cls < 0 || in->cls >= prog->class_count) {
            return 0;
        }
        if (r >= 0 && r < 0x80) {
            return (int)((prog->classes[in->cls].ascii[r >> 5] >> (r & 31)) & 1u);
        }
        return vorn_regex_class_match(&prog->classes[in->cls], r);
    case VORN_RE_OP_ANY:
        return r != '\n';
    default:
        return 1;
    }
}

/* Executes the consuming and testing instructions: 1 when the path goes on
 * with *pos (possibly moved), 0 when it fails. */
static inline int vorn_regex_step(const vorn_regex_machine_t *m, const vorn_regex_inst_t *in, int32_t *pos) {
    const char *s = m->s;
    int32_t len = m->len;
    int32_t p = *pos;
    int32_t r;
    int32_t next = p;
    switch (in->op) {
    case VORN_RE_OP_CHAR:
    case VORN_RE_OP_CLASS:
    case VORN_RE_OP_ANY:
    case VORN_RE_OP_ANYNL:
        if (p < len && (unsigned char)s[p] < 0x80) {
            r = (unsigned char)s[p]; /* one byte, read as itself */
            *pos = p + 1;
        } else if (!vorn_regex_read_rune(s, len, p, &r, pos)) {
            return 0;
        }
        return vorn_regex_accepts(m->prog, in, r);
    case VORN_RE_OP_GRAPHEME_X:
        if (p >= len) {
            return 0;
        }
        *pos = vorn_regex_grapheme_end(s, len, p);
        return 1;
    case VORN_RE_OP_RGI_EMOJI:
        return vorn_regex_rgi_emoji(s, len, p, pos);
    case VORN_RE_OP_ASSERT_BOT:
        return p == 0;
    case VORN_RE_OP_ASSERT_EOT:
        return p == len;
    case VORN_RE_OP_ASSERT_BOL:
        return p == 0 || s[p - 1] == '\n';
    case VORN_RE_OP_ASSERT_EOL:
        return p == len || s[p] == '\n';
    case VORN_RE_OP_ASSERT_EOT_ABS:
        return p == len || (p == len - 1 && s[p] == '\n');
    case VORN_RE_OP_WORD_B:
        return vorn_regex_word_boundary(s, len, p, in->ascii);
    case VORN_RE_OP_NWORD_B:
        return !vorn_regex_word_boundary(s, len, p, in->ascii);
    case VORN_RE_OP_BACKREF:
        if (!vorn_regex_backref(s, len, p, m->caps, m->cap_count, in->slot, in->fold, &next)) {
            return 0;
        }
        *pos = next;
        return 1;
    case VORN_RE_OP_LOOK_END:
        return 1;
    default:
        return 0;
    }
}

/* ---- Greedy loops over one code point ------------------------------------- */

/* For a SPLIT at pc that is a greedy loop over one instruction reading one
 * code point: the body's pc, with *jmp the loop's JMP back ("pc: SPLIT body,
 * exit; body: x; jmp: JMP pc") or -1 ("body: x; pc: SPLIT body, exit").
 * -1 when the SPLIT is no such loop. */
static inline int32_t vorn_regex_loop_body(const vorn_regex_program_t *prog, int32_t pc, int32_t *jmp) {
    int32_t body = prog->insts[pc].out;
    int32_t op;
    *jmp = -1;
    if (body < 0 || body >= prog->inst_count) {
        return -1;
    }
    op = prog->insts[body].op;
    if (op != VORN_RE_OP_CHAR && op != VORN_RE_OP_CLASS && op != VORN_RE_OP_ANY && op != VORN_RE_OP_ANYNL) {
        return -1;
    }
    if (body + 1 == pc) {
        return body;
    }
    if (body + 1 < prog->inst_count && prog->insts[body + 1].op == VORN_RE_OP_JMP && prog->insts[body + 1].out == pc) {
        *jmp = body + 1;
        return body;
    }
    return -1;
}

/* The position after the code points from at on that in accepts. It stops
 * early (*unclean set) before a code point that in accepts but that was not
 * read as a lead byte and its continuation bytes, so that stepping back over
 * continuation bytes finds every scanned position again. */
static inline int32_t vorn_regex_scan(const vorn_regex_machine_t *m, const vorn_regex_inst_t *in, int32_t at, int *unclean) {
    const unsigned char *u = (const unsigned char *)m->s;
    *unclean = 0;
    while (at < m->len) {
        int32_t r;
        int32_t next;
        int32_t i;
        if (u[at] < 0x80) {
            if (!vorn_regex_accepts(m->prog, in, u[at])) {
                break;
            }
            at++;
            continue;
        }
        vorn_regex_read_rune(m->s, m->len, at, &r, &next);
        if (!vorn_regex_accepts(m->prog, in, r)) {
            break;
        }
        for (i = at + 1; i < next && vorn_regex_is_continuation(u[i]); i++) {
        }
        if (next == at + 1 || i < next) {
            *unclean = 1;
            break;
        }
        at = next;
    }
    return at;
}

/* Notes that the loop at pc scanned lo..hi in the current attempt; a span
 * that does not fit is dropped, which only costs speed. */
static inline void vorn_regex_note_loop(vorn_regex_machine_t *m, int32_t pc, int32_t lo, int32_t hi) {
    int32_t i;
    for (i = 0; i < m->pending_count; i++) {
        vorn_regex_scanned_t *e = &m->pending[i];
        if (e->pc == pc && lo <= e->span.hi + 1 && hi + 1 >= e->span.lo) {
            e->span.lo = lo < e->span.lo ? lo : e->span.lo;
            e->span.hi = hi > e->span.hi ? hi : e->span.hi;
            return;
        }
    }
    if (m->pending_count < VORN_RE_PENDING) {
        m->pending[m->pending_count].pc = pc;
        m->pending[m->pending_count].span.lo = lo;
        m->pending[m->pending_count].span.hi = hi;
        m->pending_count++;
    }
}

/* The attempt failed: the loop positions it scanned are dead from now on.
 * Searches move forward, so a span that does not touch the one kept for its
 * loop replaces it. */
static inline void vorn_regex_settle(vorn_regex_machine_t *m) {
    int32_t i;
    if (m->pending_count > 0 && m->dead == NULL) {
        int32_t n = m->prog->inst_count;
        m->dead = (vorn_regex_span_t *)VORN_RE_MALLOC((size_t)n * sizeof *m->dead);
        if (m->dead == NULL) {
            m->pending_count = 0;
            return;
        }
        for (i = 0; i < n; i++) {
            m->dead[i].lo = 0;
            m->dead[i].hi = -1;
        }
    }
    for (i = 0; i < m->pending_count; i++) {
        const vorn_regex_scanned_t *e = &m->pending[i];
        vorn_regex_span_t *d = &m->dead[e->pc];
        if (d->lo <= e->span.hi + 1 && e->span.lo <= d->hi + 1) {
            d->lo = e->span.lo < d->lo ? e->span.lo : d->lo;
            d->hi = e->span.hi > d->hi ? e->span.hi : d->hi;
        } else {
            *d = e->span;
        }
    }
    m->pending_count = 0;
}

/* The greedy loop whose (already marked) SPLIT is at *pc, entered at *pos:
 * scans it and saves one range entry for its positions. Then the path goes
 * on at the exit after the longest run (1, when the exit is MATCH and no end
 * is fixed), fails so that the range entry resumes it (0), or reads an
 * unclean code point through the body (1); -1 when memory runs out. */
static inline int vorn_regex_loop(vorn_regex_machine_t *m, int32_t body, int32_t jmp, int32_t anchor_end, int32_t *pc,
                           int32_t *pos) {
    const vorn_regex_inst_t *split = &m->prog->insts[*pc];
    int unclean;
    int32_t at;
    vorn_regex_saved_t *e;
    if (m->memo && m->dead != NULL && m->dead[*pc].lo <= *pos && *pos <= m->dead[*pc].hi) {
        return 0;
    }
    at = vorn_regex_scan(m, &m->prog->insts[body], *pos, &unclean);
    if (m->memo) {
        vorn_regex_note_loop(m, *pc, *pos, at);
    }
    if (!unclean && anchor_end == -1 && split->out1 >= 0 && split->out1 < m->prog->inst_count &&
        m->prog->insts[split->out1].op == VORN_RE_OP_MATCH) {
        *pc = split->out1; /* the longest run matches: nothing is ever given back */
        *pos = at;
        return 1;
    }
    if (vorn_regex_push(m, split->out1, at) != 0) {
        return -1;
    }
    e = &m->stack[m->stack_len - 1];
    e->loop = *pc;
    e->jmp = jmp;
    e->lo = *pos;
    if (unclean) {
        *pc = body; /* read through the body; the SPLIT comes again after it */
        *pos = at;
        return 1;
    }
    return 0;
}

#define VORN_RE_MAX_ENTERED (1 << 21)

/* Notes head state (pc, pos) as entered: 0 when it was entered before, 1
 * otherwise. A set that cannot grow (out of memory, or past its bound)
 * notes nothing more, which only costs speed. */
static inline int vorn_regex_enter_head(vorn_regex_machine_t *m, int32_t pc, int32_t pos) {
    uint64_t key = vorn_regex_seen_key(pc, pos);
    uint64_t h;
    int32_t mask;
    int32_t i;
    if (m->entered_cap > 0) {
        mask = m->entered_cap - 1;
        h = key * UINT64_C(0x9E3779B97F4A7C15);
        for (i = (int32_t)((h >> 32) & (uint64_t)mask); m->entered[i] != VORN_RE_SEEN_EMPTY; i = (i + 1) & mask) {
            if (m->entered[i] == key) {
                return 0;
            }
        }
    }
    if ((m->entered_count + 1) * 2 > m->entered_cap) {
        int32_t cap = m->entered_cap == 0 ? 64 : 2 * m->entered_cap;
        uint64_t *table;
        int32_t k;
        if (m->entered_count >= VORN_RE_MAX_ENTERED) {
            return 1;
        }
        table = (uint64_t *)VORN_RE_MALLOC((size_t)cap * sizeof *table);
        if (table == NULL) {
            return 1;
        }
        for (k = 0; k < cap; k++) {
            table[k] = VORN_RE_SEEN_EMPTY;
        }
        for (k = 0; k < m->entered_cap; k++) {
            uint64_t old = m->entered[k];
            if (old != VORN_RE_SEEN_EMPTY) {
                h = old * UINT64_C(0x9E3779B97F4A7C15);
                for (i = (int32_t)((h >> 32) & (uint64_t)(cap - 1)); table[i] != VORN_RE_SEEN_EMPTY; i = (i + 1) & (cap - 1)) {
                }
                table[i] = old;
            }
        }
        VORN_RE_FREE(m->entered);
        m->entered = table;
        m->entered_cap = cap;
    }
    mask = m->entered_cap - 1;
    h = key * UINT64_C(0x9E3779B97F4A7C15);
    for (i = (int32_t)((h >> 32) & (uint64_t)mask); m->entered[i] != VORN_RE_SEEN_EMPTY; i = (i + 1) & mask) {
    }
    m->entered[i] = key;
    m->entered_count++;
    return 1;
}

/* Runs the machine from (pc 0, start) until MATCH or until every path failed. */
static inline int vorn_regex_run(vorn_regex_machine_t *m, int32_t start, int32_t anchor_end) {
    const vorn_regex_program_t *prog = m->prog;
    const unsigned char *heads = anchor_end == -1 ? prog->heads : NULL;
    int32_t pc = 0;
    int32_t pos = start;
    for (;;) {
        const vorn_regex_inst_t *in = NULL;
        int ok = 1;
        int marked;
        if (pc >= 0 && pc < prog->inst_count) {
            in = &prog->insts[pc];
        }
        marked = in != NULL && vorn_regex_marks_at(prog, in, pc);
        if (in == NULL || (marked && vorn_regex_seen_has(m, pc, pos))) {
            ok = 0;
        } else if (heads != NULL && heads[pc] && !vorn_regex_enter_head(m, pc, pos)) {
            ok = 0;
        } else if (marked && vorn_regex_seen_add(m, pc, pos) != 0) {
            return VORN_RE_NO_MEMORY;
        } else {
            int res = 0;
            int32_t body;
            int32_t jmp;
            switch (in->op) {
            case VORN_RE_OP_SPLIT:
                body = vorn_regex_loop_body(prog, pc, &jmp);
                if (body >= 0) {
                    ok = vorn_regex_loop(m, body, jmp, anchor_end, &pc, &pos);
                    res = ok < 0 ? -1 : 0;
                    break;
                }
                res = vorn_regex_push(m, in->out1, pos);
                pc = in->out;
                break;
            case VORN_RE_OP_JMP:
                pc = in->out;
                break;
            case VORN_RE_OP_SAVE:
                if (in->slot >= 0 && in->slot < m->cap_count) {
                    res = vorn_regex_set_cap(m, in->slot, pos);
                }
                pc++;
                break;
            case VORN_RE_OP_CUT_MARK:
                res = vorn_regex_cut_push(m);
                pc++;
                break;
            case VORN_RE_OP_CUT:
                res = vorn_regex_cut(m);
                pc++;
                break;
            case VORN_RE_OP_LOOK_START: {
                int look = vorn_regex_look(m, in->cls, pos);
                if (look == VORN_RE_NO_MEMORY) {
                    return look;
                }
                ok = look == VORN_RE_MATCHED;
                if (ok) {
                    pc = prog->looks[in->cls].after_pc;
                }
                break;
            }
            case VORN_RE_OP_MATCH:
                if (anchor_end == -1 || anchor_end == pos) {
                    m->caps[1] = pos;
                    return VORN_RE_MATCHED;
                }
                ok = 0;
                break;
            default:
                ok = vorn_regex_step(m, in, &pos);
                pc++;
                break;
            }
            if (res != 0) {
                return VORN_RE_NO_MEMORY;
            }
        }
        if (!ok) {
            int back = vorn_regex_backtrack(m, &pc, &pos);
            if (back < 0) {
                return VORN_RE_NO_MEMORY;
            }
            if (back == 0) {
                return VORN_RE_NO_MATCH;
            }
        }
    }
}

/* One attempt at start on a ready machine: VORN_RE_MATCHED with *out
 * filled, VORN_RE_NO_MATCH, or VORN_RE_NO_MEMORY; *out, which the caller
 * zeroes, is written only when the attempt matched (a search trying every
 * start clears it once, not per start). The machine is left ready for the
 * next attempt. */
static inline int vorn_regex_machine_attempt(vorn_regex_machine_t *m, int32_t start, int32_t anchor_end,
                                      const int32_t *inherit, int32_t inherit_len,
                                      vorn_regex_match_t *out) {
    int32_t i;
    int res;
    for (i = 0; i < m->cap_count; i++) {
        m->caps[i] = inherit != NULL && i < inherit_len ? inherit[i] : -1;
    }
    m->caps[0] = start;
    m->memo = anchor_end == -1 && m->prog->memo;
    m->pending_count = 0;
    res = vorn_regex_run(m, start, anchor_end);
    if (res == VORN_RE_NO_MATCH && m->memo) {
        vorn_regex_settle(m);
    }
    if (res == VORN_RE_MATCHED) {
        out->matched = 1;
        out->span_count = m->prog->num_cap + 1;
        for (i = 0; i < out->span_count; i++) {
            out->spans[i][0] = m->caps[2 * i];
            out->spans[i][1] = m->caps[2 * i + 1];
        }
    }
    vorn_regex_undo_to(m, 0);
    m->stack_len = 0;
    m->cuts_len = 0;
    return res;
}

/* One attempt at start of a linear program (see vorn_regex_program_t):
 * VORN_RE_MATCHED with *out filled, or VORN_RE_NO_MATCH. An ASCII byte is
 * read and tested in place; every other read and test is the machine's
 * step, on a machine that holds only the subject. */
static inline int vorn_regex_linear_attempt(const vorn_regex_program_t *prog, const char *s, int32_t len, int32_t start,
                                     vorn_regex_match_t *out) {
    const unsigned char *u = (const unsigned char *)s;
    const vorn_regex_inst_t *in = prog->insts;
    int32_t caps[2 * VORN_RE_MAX_SPANS];
    int32_t ncap = 2 * (prog->num_cap + 1);
    int32_t pos = start;
    int32_t i;
    vorn_regex_machine_t m;
    for (i = 0; i < ncap; i++) {
        caps[i] = -1;
    }
    caps[0] = start;
    m.prog = prog;
    m.s = s;
    m.len = len;
    m.caps = caps;
    m.cap_count = ncap;
    for (;; in++) {
        unsigned char b = pos < len ? u[pos] : 0x80;
        switch (in->op) {
        case VORN_RE_OP_SAVE:
            if (in->slot >= 0 && in->slot < ncap) {
                caps[in->slot] = pos;
            }
            continue;
        case VORN_RE_OP_CHAR:
            if (b < 0x80) {
                if (b != in->rune) {
                    return VORN_RE_NO_MATCH;
                }
                pos++;
                continue;
            }
            break;
        case VORN_RE_OP_CLASS:
            if (b < 0x80) {
                if (!((prog->classes[in->cls].ascii[b >> 5] >> (b & 31)) & 1u)) {
                    return VORN_RE_NO_MATCH;
                }
                pos++;
                continue;
            }
            break;
        case VORN_RE_OP_MATCH:
            caps[1] = pos;
            out->matched = 1;
            out->span_count = prog->num_cap + 1;
            for (i = 0; i < out->span_count; i++) {
                out->spans[i][0] = caps[2 * i];
                out->spans[i][1] = caps[2 * i + 1];
            }
            return VORN_RE_MATCHED;
        default:
            break;
        }
        if (!vorn_regex_step(&m, in, &pos)) {
            return VORN_RE_NO_MATCH;
        }
    }
}

/* Whether prog can be run at all: the match record holds 64 spans. */
static inline int vorn_regex_runnable(const vorn_regex_program_t *prog) {
    return prog != NULL && prog->inst_count > 0 && prog->insts != NULL && prog->num_cap >= 0 &&
           prog->num_cap + 1 <= VORN_RE_MAX_SPANS;
}

/* One attempt with a machine of its own (a look-around run, or FindAnchored). */
static inline int vorn_regex_attempt(const vorn_regex_program_t *prog, const char *s, int32_t len,
                              int32_t start, int32_t anchor_end, const int32_t *inherit,
                              int32_t inherit_len, vorn_regex_match_t *out) {
    vorn_regex_machine_t m;
    int res;
    memset(out, 0, sizeof *out);
    if (!vorn_regex_runnable(prog)) {
        return VORN_RE_NO_MATCH;
    }
    if (vorn_regex_machine_init(&m, prog, s, len) != 0) {
        return VORN_RE_NO_MEMORY;
    }
    res = vorn_regex_machine_attempt(&m, start, anchor_end, inherit, inherit_len, out);
    vorn_regex_machine_free(&m);
    return res;
}

/* One attempt at start over the first len bytes of s; anchor_end -1 for
 * none; inherit_caps (may be NULL) seeds the capture slots. */
static inline vorn_regex_match_t vorn_regex_match_at_caps(const vorn_regex_program_t *prog, const char *s,
                                                   int32_t len, int32_t start, int32_t anchor_end,
                                                   const int32_t *inherit_caps, int32_t inherit_len) {
    vorn_regex_match_t out;
    if (vorn_regex_attempt(prog, s, len, start, anchor_end, inherit_caps, inherit_len, &out) !=
        VORN_RE_MATCHED) {
        memset(&out, 0, sizeof out);
    }
    return out;
}

/* ---- Start positions that cannot match ------------------------------------ */

/* The first bytes of the RGI sequences: the keycap bases and non-ASCII. */
static inline int vorn_regex_rgi_first_byte(int b) {
    return b >= 0x80 || b == '#' || b == '*' || (b >= '0' && b <= '9');
}

/* Marks the bytes at which the reading instruction in can succeed. */
static inline void vorn_regex_filter_mark(vorn_regex_filter_t *f, const vorn_regex_program_t *prog,
                                   const vorn_regex_inst_t *in) {
    int b;
    if (in->op == VORN_RE_OP_CLASS && (in->cls < 0 || in->cls >= prog->class_count)) {
        return; /* never reads */
    }
    memset(f->ok + 0x80, 1, 0x80);
    if (in->op == VORN_RE_OP_CHAR) {
        if (in->rune >= 0 && in->rune < 0x80) {
            f->ok[in->rune] = 1;
        }
        return;
    }
    if (in->op == VORN_RE_OP_ANYNL || in->op == VORN_RE_OP_GRAPHEME_X) {
        memset(f->ok, 1, 0x80);
        return;
    }
    if (in->op == VORN_RE_OP_CLASS) {
        /* From the ranges (sorted by lo), not by testing 128 code points:
         * this runs at every search. */
        const vorn_regex_class_t *c = &prog->classes[in->cls];
        unsigned char in_class[0x80];
        int32_t i;
        memset(in_class, 0, sizeof in_class);
        for (i = 0; i < c->range_count && c->ranges[i].lo < 0x80; i++) {
            for (b = c->ranges[i].lo < 0 ? 0 : c->ranges[i].lo; b <= c->ranges[i].hi && b < 0x80; b++) {
                in_class[b] = 1;
            }
        }
        for (b = 0; b < 0x80; b++) {
            f->ok[b] = (unsigned char)(f->ok[b] | (in_class[b] != c->negated));
        }
        return;
    }
    for (b = 0; b < 0x80; b++) {
        int ok = 1; /* ANYNL, GRAPHEME_X */
        if (in->op == VORN_RE_OP_ANY) {
            ok = b != '\n';
        } else if (in->op == VORN_RE_OP_RGI_EMOJI) {
            ok = vorn_regex_rgi_first_byte(b);
        }
        f->ok[b] = (unsigned char)(f->ok[b] | ok);
    }
}

/* A walk over the pcs reachable from pc 0, each visited once, through the
 * successors its user pushes. It gives up past a small number of pcs: the
 * plans it serves are made per program, and a large program goes without. */
#define VORN_RE_WALK_ROOM 64

typedef struct {
    int32_t work[VORN_RE_WALK_ROOM];
    int32_t seen[VORN_RE_WALK_ROOM];
    int32_t nwork;
    int32_t nseen;
} vorn_regex_walk_t;

static inline void vorn_regex_walk_start(vorn_regex_walk_t *w) {
    w->nwork = 0;
    w->nseen = 0;
    w->work[w->nwork++] = 0;
}

/* The next pc to visit in *pc: 1; 0 when every reachable pc was visited;
 * -1 when the walk ran out of room. A pc outside the program (a path that
 * fails there) is passed over. After a 1, up to two successors may be
 * pushed. */
static inline int vorn_regex_walk_next(vorn_regex_walk_t *w, const vorn_regex_program_t *prog, int32_t *pc) {
    while (w->nwork > 0) {
        int32_t p = w->work[--w->nwork];
        int32_t i;
        if (p < 0 || p >= prog->inst_count) {
            continue;
        }
        for (i = 0; i < w->nseen && w->seen[i] != p; i++) {
        }
        if (i < w->nseen) {
            continue;
        }
        if (w->nseen == VORN_RE_WALK_ROOM || w->nwork + 2 > VORN_RE_WALK_ROOM) {
            return -1;
        }
        w->seen[w->nseen++] = p;
        *pc = p;
        return 1;
    }
    return 0;
}

/* Pushes the successors of the instruction in at pc when it neither reads
 * nor tests the subject (SPLIT, JMP, SAVE, the cut marks, LOOK_END): 1, or 0
 * for any other op. */
static inline int vorn_regex_walk_follow(vorn_regex_walk_t *w, const vorn_regex_inst_t *in, int32_t pc) {
    switch (in->op) {
    case VORN_RE_OP_SPLIT:
        w->work[w->nwork++] = in->out1;
        w->work[w->nwork++] = in->out;
        return 1;
    case VORN_RE_OP_JMP:
        w->work[w->nwork++] = in->out;
        return 1;
    case VORN_RE_OP_SAVE:
    case VORN_RE_OP_CUT_MARK:
    case VORN_RE_OP_CUT:
    case VORN_RE_OP_LOOK_END:
        w->work[w->nwork++] = pc + 1;
        return 1;
    default:
        return 0;
    }
}

/* Follows every path from pc 0 through instructions that neither read nor
 * test the subject: bytes when each one ends at a reading instruction, text
 * or line starts when each ends at \A (or at ^, with or without the
 * multi-line flag), nothing otherwise. */
static inline void vorn_regex_start_filter(const vorn_regex_program_t *prog, vorn_regex_filter_t *f) {
    vorn_regex_walk_t w;
    int32_t pc;
    int step;
    int reads = 0;
    int text = 0;
    int line = 0;
    memset(f, 0, sizeof *f);
    vorn_regex_walk_start(&w);
    while ((step = vorn_regex_walk_next(&w, prog, &pc)) > 0) {
        const vorn_regex_inst_t *in = &prog->insts[pc];
        if (vorn_regex_walk_follow(&w, in, pc)) {
            continue;
        }
        switch (in->op) {
        case VORN_RE_OP_CHAR:
        case VORN_RE_OP_CLASS:
        case VORN_RE_OP_ANY:
        case VORN_RE_OP_ANYNL:
        case VORN_RE_OP_GRAPHEME_X:
        case VORN_RE_OP_RGI_EMOJI:
            vorn_regex_filter_mark(f, prog, in);
            reads = 1;
            break;
        case VORN_RE_OP_ASSERT_BOT:
            text = 1;
            break;
        case VORN_RE_OP_ASSERT_BOL:
            line = 1;
            break;
        default:
            return; /* may pass or match without reading */
        }
    }
    if (step < 0) {
        return;
    }
    if (!reads) {
        f->mode = line ? VORN_RE_START_LINE : text ? VORN_RE_START_TEXT : VORN_RE_START_BYTES;
    } else if (!line && !text) {
        f->mode = VORN_RE_START_BYTES;
    }
}

/* ---- The first reads of every path ---------------------------------------- */

/* Whether in reads one code point (CHAR, or CLASS with a class): then 1
 * and set holds the ASCII bytes it accepts, else 0. */
static inline int vorn_regex_head_read(const vorn_regex_program_t *prog, const vorn_regex_inst_t *in, uint32_t set[4]) {
    memset(set, 0, 4 * sizeof set[0]);
    if (in->op == VORN_RE_OP_CHAR) {
        if (in->rune >= 0 && in->rune < 0x80) {
            set[in->rune >> 5] |= (uint32_t)1 << (in->rune & 31);
        }
        return 1;
    }
    if (in->op != VORN_RE_OP_CLASS || in->cls < 0 || in->cls >= prog->class_count) {
        return 0;
    }
    memcpy(set, prog->classes[in->cls].ascii, 4 * sizeof set[0]);
    return 1;
}

/* Whether c accepts some code point in [lo, hi]. Ranges that merely touch
 * are not joined, so a negated class may be said to accept more than it
 * does, never less. */
static inline int vorn_regex_class_meets(const vorn_regex_class_t *c, int32_t lo, int32_t hi) {
    int32_t i;
    for (i = 0; i < c->range_count; i++) {
        const vorn_regex_range_t *rg = &c->ranges[i];
        if (c->negated ? rg->lo <= lo && rg->hi >= hi : rg->lo <= hi && rg->hi >= lo) {
            return !c->negated;
        }
    }
    return c->negated;
}

/* Whether the reading instruction in (see vorn_regex_head_read) may accept
 * the code point read at a byte b of 0x80 or more. Read leniently, b reads
 * as itself, or, as a lead byte, as any code point its length spans. */
static inline int vorn_regex_head_lead(const vorn_regex_program_t *prog, const vorn_regex_inst_t *in, int32_t b) {
    int32_t lo = 1;
    int32_t hi = 0;
    if (b >= 0xC0 && b < 0xE0) {
        lo = (b & 0x1F) << 6, hi = lo + 0x3F;
    } else if (b >= 0xE0 && b < 0xF0) {
        lo = (b & 0x0F) << 12, hi = lo + 0xFFF;
    } else if (b >= 0xF0 && b < 0xF8) {
        lo = (b & 0x07) << 18, hi = lo + 0x3FFFF;
    }
    if (in->op == VORN_RE_OP_CHAR) {
        return in->rune == b || (in->rune >= lo && in->rune <= hi);
    }
    return vorn_regex_class_meets(&prog->classes[in->cls], b, b) ||
           (lo <= hi && vorn_regex_class_meets(&prog->classes[in->cls], lo, hi));
}

/* Fills head_count, head_len, head, lead and second (see
 * vorn_regex_program_t). */
static inline void vorn_regex_plan_heads(vorn_regex_program_t *prog) {
    vorn_regex_walk_t w;
    int32_t pc;
    int32_t b;
    int step;
    prog->head_count = 0;
    memset(prog->lead, 0, sizeof prog->lead);
    memset(prog->second, 0, 0x80);
    memset(prog->second + 0x80, 1, 0x80);
    vorn_regex_walk_start(&w);
    while ((step = vorn_regex_walk_next(&w, prog, &pc)) > 0) {
        const vorn_regex_inst_t *in = &prog->insts[pc];
        const vorn_regex_inst_t *first;
        int32_t h;
        int32_t k = 0;
        if (vorn_regex_walk_follow(&w, in, pc)) {
            continue;
        }
        if (in->op == VORN_RE_OP_CLASS && (in->cls < 0 || in->cls >= prog->class_count)) {
            continue; /* never reads: the path fails there */
        }
        if ((in->op != VORN_RE_OP_CHAR && in->op != VORN_RE_OP_CLASS) || prog->head_count == VORN_RE_HEADS) {
            step = -1; /* may test or match before it reads, or too many paths */
            break;
        }
        h = prog->head_count++;
        first = in;
        while (k < VORN_RE_HEAD_LEN && pc < prog->inst_count) {
            in = &prog->insts[pc];
            if (in->op == VORN_RE_OP_SAVE) {
                pc++;
                continue;
            }
            if (!vorn_regex_head_read(prog, in, prog->head[h][k])) {
                break;
            }
            k++;
            pc++;
        }
        prog->head_len[h] = k;
        for (b = 0; b < 0x80; b++) {
            prog->lead[b] |= (unsigned char)((prog->head[h][0][b >> 5] >> (b & 31)) & 1);
            prog->second[b] |= (unsigned char)(k < 2 || ((prog->head[h][1][b >> 5] >> (b & 31)) & 1));
        }
        for (b = 0x80; b < 0x100; b++) {
            prog->lead[b] |= (unsigned char)vorn_regex_head_lead(prog, first, b);
        }
    }
    if (step < 0) {
        prog->head_count = 0;
    }
    prog->union_len = 0;
    memset(prog->head_union, 0, sizeof prog->head_union);
    if (prog->head_count > 0) {
        int32_t h;
        int32_t k;
        prog->union_len = VORN_RE_HEAD_LEN;
        for (h = 0; h < prog->head_count; h++) {
            if (prog->head_len[h] < prog->union_len) {
                prog->union_len = prog->head_len[h];
            }
            for (k = 0; k < prog->head_len[h]; k++) {
                for (b = 0; b < 0x80; b++) {
                    prog->head_union[k][b] |= (unsigned char)((prog->head[h][k][b >> 5] >> (b & 31)) & 1);
                }
            }
        }
    }
    if (prog->head_count == 0) {
        /* The shape is unknown, or no path can read: every byte is a
         * candidate. */
        memset(prog->lead, 1, sizeof prog->lead);
        memset(prog->second, 1, sizeof prog->second);
    }
    prog->lead_ascii_count = 0;
    for (b = 0; b < 0x80; b++) {
        if (prog->lead[b]) {
            if (prog->lead_ascii_count < VORN_RE_LEAD_WORDS) {
                prog->lead_ascii[prog->lead_ascii_count] = (unsigned char)b;
            }
            prog->lead_ascii_count++;
        }
    }
}

/* Whether some head of prog may pass at pos, a code-point start whose byte
 * is below 0x80: an ASCII byte reads as itself, one byte long, so only the
 * ASCII bytes in a row at pos are tested and a higher byte passes. */
static inline int vorn_regex_heads_pass(const vorn_regex_program_t *prog, const unsigned char *u, int32_t len,
                                 int32_t pos) {
    int32_t h;
    int32_t k;
    /* The reads every head makes rule out most starts a byte at a time;
     * only a start they pass is tried head by head, which is then the
     * answer itself for one head that reads no more than they. */
    for (k = 0; k < prog->union_len && pos + k < len && u[pos + k] < 0x80; k++) {
        if (!prog->head_union[k][u[pos + k]]) {
            return 0;
        }
    }
    if (k == prog->union_len && prog->head_count == 1 && prog->head_len[0] == k) {
        return 1;
    }
    for (h = 0; h < prog->head_count; h++) {
        for (k = 0; k < prog->head_len[h]; k++) {
            unsigned char b;
            if (pos + k >= len) {
                break; /* the read fails at the end */
            }
            b = u[pos + k];
            if (b >= 0x80) {
                return 1;
            }
            if (!((prog->head[h][k][b >> 5] >> (b & 31)) & 1)) {
                break;
            }
        }
        if (k == prog->head_len[h]) {
            return 1;
        }
    }
    return 0;
}

/* Where byte order puts the first of eight bytes in the low bits of a
 * 64-bit load, a search passes over bytes that cannot start a match eight at
 * a time. */
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define VORN_RE_WORD_SCAN 1
#else
#define VORN_RE_WORD_SCAN 0
#endif

/* The first code-point start at or after pos (one itself) where some head
 * may pass, or len. */
static inline int32_t vorn_regex_next_candidate(const vorn_regex_program_t *prog, const char *s, int32_t len,
                                         int32_t pos) {
    const unsigned char *u = (const unsigned char *)s;
    const unsigned char *lead = prog->lead;
    const unsigned char *second = prog->second;
#if VORN_RE_WORD_SCAN
    /* Each word's hits: its bytes of 0x80 and more, and the ASCII bytes that
     * may lead (a zero byte of the word xor one of them, found by the
     * borrow test, which is exact up to the first zero). */
    const uint64_t ones = UINT64_C(0x0101010101010101);
    const uint64_t highs = UINT64_C(0x8080808080808080);
    uint64_t want[VORN_RE_LEAD_WORDS];
    int32_t nwant = prog->lead_ascii_count;
    int32_t i;
    for (i = 0; i < nwant && i < VORN_RE_LEAD_WORDS; i++) {
        want[i] = ones * prog->lead_ascii[i];
    }
#endif
    while (pos < len) {
        unsigned char b;
#if VORN_RE_WORD_SCAN
        if (nwant <= VORN_RE_LEAD_WORDS) {
            uint64_t hit = 0;
            while (len - pos >= 8) {
                uint64_t x;
                memcpy(&x, u + pos, 8);
                hit = x & highs;
                for (i = 0; i < nwant; i++) {
                    uint64_t y = x ^ want[i];
                    hit |= (y - ones) & ~y & highs;
                }
                if (hit != 0) {
                    break;
                }
                pos += 8;
            }
            if (hit != 0) {
                pos += __builtin_ctzll(hit) >> 3;
            }
            if (pos >= len) {
                break;
            }
        }
#endif
        b = u[pos];
        if (b >= 0x80) {
            if (lead[b]) {
                return pos;
            }
            pos = vorn_regex_next_start(s, len, pos);
        } else if (lead[b] && (pos + 1 == len || second[u[pos + 1]]) && vorn_regex_heads_pass(prog, u, len, pos)) {
            return pos;
        } else {
            pos++;
        }
    }
    return len;
}

/* ---- A byte every match reads -------------------------------------------- */

/* Whether some path from pc 0 that never executes avoid reaches MATCH, in
 * the program graph; visited (inst_count entries) and work (2 * inst_count
 * + 1) are scratch space. */
static inline int vorn_regex_reaches_match(const vorn_regex_program_t *prog, int32_t avoid, unsigned char *visited,
                                    int32_t *work) {
    int32_t n = 0;
    memset(visited, 0, (size_t)prog->inst_count);
    work[n++] = 0;
    while (n > 0) {
        int32_t pc = work[--n];
        const vorn_regex_inst_t *in;
        if (pc < 0 || pc >= prog->inst_count || pc == avoid || visited[pc]) {
            continue;
        }
        visited[pc] = 1;
        in = &prog->insts[pc];
        switch (in->op) {
        case VORN_RE_OP_MATCH:
            return 1;
        case VORN_RE_OP_SPLIT:
            work[n++] = in->out;
            work[n++] = in->out1;
            break;
        case VORN_RE_OP_JMP:
            work[n++] = in->out;
            break;
        case VORN_RE_OP_LOOK_START:
            if (in->cls >= 0 && in->cls < prog->look_count) {
                work[n++] = prog->looks[in->cls].after_pc;
            }
            break;
        case VORN_RE_OP_CLASS:
            if (in->cls >= 0 && in->cls < prog->class_count) {
                work[n++] = pc + 1;
            }
            break;
        default:
            if (in->op >= 0 && in->op < VORN_RE_OP_MATCH) {
                work[n++] = pc + 1;
            }
            break;
        }
    }
    return 0;
}

/* An ASCII byte that every match reads (the rune of a CHAR that every path
 * from pc 0 to MATCH executes), or -1. Each candidate costs a walk of the
 * graph, so only the first candidates of programs of a bounded size are
 * looked at, as the host engine does for its required literal. */
static inline int vorn_regex_required_byte(const vorn_regex_program_t *prog) {
    int32_t n = prog->inst_count;
    unsigned char *visited;
    int32_t *work;
    int32_t pc;
    int candidates = 0;
    int found = -1;
    if (n > 2048) {
        return -1;
    }
    for (pc = 0; pc < n && (prog->insts[pc].op != VORN_RE_OP_CHAR || prog->insts[pc].rune < 0 ||
                            prog->insts[pc].rune >= 0x80);
         pc++) {
    }
    if (pc == n) {
        return -1; /* no candidate */
    }
    visited = (unsigned char *)vorn_regex_alloc((size_t)n);
    work = (int32_t *)vorn_regex_alloc((size_t)(2 * n + 1) * sizeof *work);
    if (visited != NULL && work != NULL && vorn_regex_reaches_match(prog, -1, visited, work)) {
        for (pc = 0; pc < n && candidates < 48 && found < 0; pc++) {
            const vorn_regex_inst_t *in = &prog->insts[pc];
            if (in->op != VORN_RE_OP_CHAR || in->rune < 0 || in->rune >= 0x80) {
                continue;
            }
            candidates++;
            if (!vorn_regex_reaches_match(prog, pc, visited, work)) {
                found = in->rune;
            }
        }
    }
    VORN_RE_FREE(visited);
    VORN_RE_FREE(work);
    return found;
}

/* The first offset at or after pos where a code point equal to the ASCII
 * byte need may be read, or -1. Read leniently, such a code point stands at
 * that byte or at a lead byte whose bits above the low ones are all zero
 * (0xC0, 0xC1, 0xE0, 0xF0: the overlong forms). */
static inline int32_t vorn_regex_next_need(const char *s, int32_t len, int32_t pos, int need) {
    const unsigned char *u = (const unsigned char *)s;
    int32_t r;
    int32_t next;
    for (; pos < len; pos++) {
        unsigned char b = u[pos];
        if (b == need) {
            return pos;
        }
        if ((b == 0xC0 || b == 0xC1 || b == 0xE0 || b == 0xF0) && vorn_regex_read_rune(s, len, pos, &r, &next) &&
            r == need) {
            return pos;
        }
    }
    return -1;
}

/* The subject's length, or -1 when it does not fit the 32-bit offsets. */
static inline int32_t vorn_regex_subject_len(const vorn_regex_program_t *prog, const char *s) {
    size_t n;
    if (prog == NULL || s == NULL) {
        return -1;
    }
    n = strlen(s);
    return n > (size_t)INT32_MAX ? -1 : (int32_t)n;
}

/* A match of one span, group 0 from start to end, written to out: 1. */
static inline int vorn_regex_found_span(vorn_regex_match_t *out, int32_t start, int32_t end) {
    out->matched = 1;
    out->span_count = 1;
    out->spans[0][0] = start;
    out->spans[0][1] = end;
    return 1;
}

/* The search of a program that is one greedy loop (run_body >= 0) from pos,
 * a code-point start: an attempt would take the longest run at its start,
 * so the first start where the body accepts run_min code points has the
 * match, found without a machine (for run_one, the one read there). Code
 * points are read as the machine reads them. */
static inline int vorn_regex_find_run(const vorn_regex_program_t *prog, const char *s, int32_t len, int32_t pos,
                               vorn_regex_match_t *out) {
    const vorn_regex_inst_t *in = &prog->insts[prog->run_body];
    const unsigned char *u = (const unsigned char *)s;
    const unsigned char *ok = prog->filter.ok; /* exact below 0x80 */
    int32_t at = pos;
    int32_t r;
    int32_t next;
    if (in->op == VORN_RE_OP_GRAPHEME_X) {
        if (pos >= len) {
            return 0;
        }
        at = vorn_regex_grapheme_end(s, len, pos);
        return vorn_regex_found_span(out, pos, at);
    }
    if (prog->run_min > 0) {
        for (;;) {
            while (pos < len && !ok[u[pos]]) {
                pos++; /* only ASCII bytes are ruled out */
            }
            if (pos >= len) {
                return 0;
            }
            vorn_regex_read_rune(s, len, pos, &r, &next);
            if (vorn_regex_accepts(prog, in, r)) {
                at = next;
                break;
            }
            pos = next;
        }
    }
    while (at < len && !prog->run_one) {
        if (u[at] < 0x80) {
            if (!ok[u[at]]) {
                break;
            }
            at++;
            continue;
        }
        vorn_regex_read_rune(s, len, at, &r, &next);
        if (!vorn_regex_accepts(prog, in, r)) {
            break;
        }
        at = next;
    }
    return vorn_regex_found_span(out, pos, at);
}

/* The leftmost match starting at or after pos (a code-point start) in the
 * first len bytes of s for a runnable prog; every position up to the end
 * inclusive is tried, on one machine. */
static inline int vorn_regex_find_machine(const vorn_regex_program_t *prog, const char *s, int32_t len, int32_t pos,
                                   vorn_regex_match_t *out) {
    vorn_regex_machine_t m;
    const vorn_regex_filter_t *filter = &prog->filter;
    int32_t need_at;
    int res;
    if (!prog->linear && vorn_regex_machine_init(&m, prog, s, len) != 0) {
        return 0;
    }
    /* No attempt after the last place the byte every match reads could
     * stand can succeed: a match reads it at or after its start. Whatever
     * the subject's length, the search looks for the next such place only
     * when the attempts pass the one found before, so a search (and a
     * find-all loop) scans the subject for it once. */
    need_at = -2;
    for (;;) {
        /* Positions the filter rules out fail at once: step over them as the
         * attempts would, one code point at a time. The end reads nothing. */
        if (prog->head_count > 0) {
            pos = vorn_regex_next_candidate(prog, s, len, pos);
            if (pos >= len) {
                res = VORN_RE_NO_MATCH;
                break;
            }
        } else if (filter->mode == VORN_RE_START_BYTES) {
            /* A byte below 0x80 is one code point: the common case steps
             * without a call. */
            while (pos < len && !filter->ok[(unsigned char)s[pos]]) {
                pos = (unsigned char)s[pos] < 0x80 ? pos + 1 : vorn_regex_next_start(s, len, pos);
            }
            if (pos >= len) {
                res = VORN_RE_NO_MATCH;
                break;
            }
        } else if (filter->mode == VORN_RE_START_LINE) {
            while (pos < len && pos > 0 && s[pos - 1] != '\n') {
                pos = vorn_regex_next_start(s, len, pos);
            }
        }
        if (prog->need >= 0 && need_at < pos) {
            need_at = vorn_regex_next_need(s, len, pos, prog->need);
        }
        if (need_at == -1 || (filter->mode == VORN_RE_START_TEXT && pos > 0)) {
            res = VORN_RE_NO_MATCH;
            break;
        }
        res = prog->linear ? vorn_regex_linear_attempt(prog, s, len, pos, out)
                           : vorn_regex_machine_attempt(&m, pos, -1, NULL, 0, out);
        if (res != VORN_RE_NO_MATCH || pos >= len) {
            break;
        }
        pos = vorn_regex_next_start(s, len, pos);
    }
    if (!prog->linear) {
        vorn_regex_machine_free(&m);
    }
    return res == VORN_RE_MATCHED;
}

/* The leftmost match starting at or after start (snapped to a code-point
 * start) in the first len bytes of s, written to out: 1 with matched,
 * span_count and the spans of span_count groups set, or 0 with matched and
 * span_count 0 and the spans left as they were. A find-all loop calls it
 * once per match, so nothing of the 64-span record is written that the
 * match does not have. */
static inline int vorn_regex_find_at(const vorn_regex_program_t *prog, const char *s, int32_t len, int32_t start,
                              vorn_regex_match_t *out) {
    int32_t pos;
    int found = 0;
    if (len >= 0 && vorn_regex_runnable(prog)) {
        pos = vorn_regex_clamp_start(s, len, start);
        found = prog->run_body >= 0 ? vorn_regex_find_run(prog, s, len, pos, out)
                                    : vorn_regex_find_machine(prog, s, len, pos, out);
    }
    if (!found) {
        out->matched = 0;
        out->span_count = 0;
    }
    return found;
}

/* vorn_regex_find_at as a value; a failed search is all zero. */
static inline vorn_regex_match_t vorn_regex_find_in(const vorn_regex_program_t *prog, const char *s, int32_t len,
                                             int32_t start) {
    vorn_regex_match_t out;
    memset(&out, 0, sizeof out);
    vorn_regex_find_at(prog, s, len, start, &out);
    return out;
}

/* vorn_regex_find_in over the whole NUL-terminated s. */
static inline vorn_regex_match_t vorn_regex_find(const vorn_regex_program_t *prog, const char *s, int32_t start) {
    return vorn_regex_find_in(prog, s, vorn_regex_subject_len(prog, s), start);
}

/* The match starting exactly at start (snapped to a code-point start). */
static inline vorn_regex_match_t vorn_regex_find_anchored(const vorn_regex_program_t *prog, const char *s,
                                                   int32_t start) {
    vorn_regex_match_t out;
    int32_t len = vorn_regex_subject_len(prog, s);
    memset(&out, 0, sizeof out);
    if (len < 0) {
        return out;
    }
    return vorn_regex_match_at_caps(prog, s, len, vorn_regex_clamp_start(s, len, start), -1, NULL, 0);
}
