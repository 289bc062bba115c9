/* vorn_prelude.c: the C runtime that opens every generated program. Emitted
 * code and the runtime texts after it (the regex twin, the match helpers)
 * call into it: the call-depth limit and the main thread sized for it, the
 * checked output and the program's end, counted objects with a 16-byte
 * header in front of the payload, checked Int arithmetic, string building,
 * the text of values, trim and case mapping, parse_int, map key order,
 * stable list order, the Match and parse-tree records and the grammar
 * primitives. Everything is static: a generated program is one translation
 * unit. Only the C library is used.
 *
 * Every function of the runtime texts is static inline, whether or not it is
 * worth inlining: the texts go whole into every program, and cc without
 * optimisation compiles every plain static function whether the program
 * calls it or not, but leaves out an inline one nothing refers to. A program
 * that does not match text thus builds without the regex engine, about a
 * third of the time of a build that compiled everything.
 *
 * Text is decoded as UTF-8 here rather than through the C library's locale,
 * so trim, upper and lower give the same result under every locale; a byte
 * that does not start a valid sequence passes through unchanged. The case and
 * White_Space tables in the marked block below are written by
 * tools/gen_unicode.py from the same Unicode data as the host's tables.
 * Tested by tests/unit/c/prelude_test.c and tests/unit/codegen_c_diff_test.cpp. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <stdint.h>
#include <string.h>
#include <math.h>
#include <locale.h>
#include <wchar.h>
#include <wctype.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <pthread.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

/* Ends the process at once, without exit handlers. Called through a
 * pointer the compiler cannot see through: a sanitized build would first
 * unpoison the stack of a call it knows never returns, and warns on
 * standard error when that stack is deep. */
static void (*volatile vorn_exit_now)(int) = _exit;

/* Writes the message, flushes every stream and ends the process without
 * running exit handlers. */
static inline void vorn_panic(const char *msg) {
    fprintf(stderr, "panic: %s\n", msg);
    fflush(NULL);
    vorn_exit_now(1);
}

/* A fault the interpreter reports as a run-time error where it meets it (a
 * regex literal its engine rejects, a carrier method of the other carrier):
 * its message, without the position a built program does not keep. */
static inline void vorn_runtime_error(const char *msg) {
    fprintf(stderr, "runtime error: %s\n", msg);
    fflush(NULL);
    vorn_exit_now(1);
}

/* ---- Call depth ----------------------------------------------------------- */

/* Every user function (and every lambda body inlined into one) counts one
 * level for as long as it runs; past the limit the program ends with the
 * interpreter's run-time error rather than overflowing the stack. A level
 * whose frame starts below vorn_stack_floor ends the program the same way:
 * the stack is sized for the limit (vorn_run_main), and this keeps a program
 * whose frames outgrow it from ending with a fault. */
#define VORN_MAX_CALL_DEPTH 100000
static int64_t vorn_call_depth = 0;
static uintptr_t vorn_stack_floor = 0;

static inline void vorn_call_depth_exceeded(void) {
    fprintf(stderr, "runtime error: call depth limit exceeded (%d nested calls)\n", VORN_MAX_CALL_DEPTH);
    fflush(NULL);
    vorn_exit_now(1);
}

/* The test reads the old depth the increment already loaded, so an
 * unoptimised build does not load the counter a second time. */
#define VORN_ENTER_CALL()                                                                      \
    do {                                                                                       \
        if (vorn_call_depth++ >= VORN_MAX_CALL_DEPTH ||                                        \
            (uintptr_t)__builtin_frame_address(0) < vorn_stack_floor) {                        \
            vorn_call_depth_exceeded();                                                        \
        }                                                                                      \
    } while (0)

/* ---- Value nesting ------------------------------------------------------- */

/* Values nest at most as deeply as the interpreter lets them: an enum value
 * built on a payload that nests VORN_MAX_NEST levels ends the program with
 * the interpreter's run-time error. A box records how deeply the value it
 * holds nests, right past that value, so that the test reads one number. */
#define VORN_MAX_NEST 100000

static inline void vorn_nest_exceeded(void) {
    fprintf(stderr, "runtime error: value nested too deeply (limit %d levels)\n", VORN_MAX_NEST);
    fflush(NULL);
    vorn_exit_now(1);
}

static inline int64_t vorn_nest_of(int64_t n, int64_t m) {
    return m > n ? m : n;
}

/* ---- Output ------------------------------------------------------------------ */

/* A write to standard output that fails ends the program as the
 * interpreter's failed print does; the error is the system's. */
static inline void vorn_print_failed(int err) {
    fprintf(stderr, "runtime error: print failed: %s\n", strerror(err != 0 ? err : EIO));
    fflush(stderr);
    vorn_exit_now(1);
}

/* What print left in the stream's buffer is written out before the program
 * reports success: output that cannot be written fails the run. */
static inline void vorn_flush_output(void) {
    errno = 0;
    if (fflush(stdout) != 0) {
        vorn_print_failed(errno);
    }
}

/* main gave a value that is no exit status (its result is not declared, so
 * any value can reach here): the interpreter's driver refuses it the same
 * way, after writing out what was printed. */
static inline void vorn_main_returned(const char *type) {
    vorn_flush_output();
    fprintf(stderr, "vorn: main returned %s, expected Unit or Int\n", type);
    fflush(stderr);
    vorn_exit_now(1);
}

/* ---- The main thread ----------------------------------------------------------- */

/* The program's main runs on a thread whose stack holds the deepest nesting
 * the limit allows: frame_bytes, which the generator works out from the
 * largest function of the program, for every level, and VORN_STACK_MARGIN
 * below the last for the runtime's own calls. The memory is only reserved
 * and used as deep as the calls go. Where that much cannot be had, half as
 * much is tried, and in the end the process's own stack serves; the floor
 * then ends a nesting the stack cannot hold with the depth error. */
#define VORN_STACK_MARGIN ((size_t)1 << 20)
#define VORN_STACK_LEAST ((size_t)64 << 20)
#define VORN_STACK_MOST ((size_t)1 << 40)
static int64_t (*vorn_main_fn)(void);
static int64_t vorn_main_status = 0;
static size_t vorn_main_stack = 0;
static size_t vorn_main_frame = 0;

/* The lowest address a level may start at: room for one more frame and
 * the margin above the end of a stack of `size` bytes whose top is here. */
static inline uintptr_t vorn_floor_below(uintptr_t top, size_t size) {
    size_t keep = vorn_main_frame + VORN_STACK_MARGIN;
    if (size <= keep || top < size) {
        return top;
    }
    return top - size + keep;
}

static inline void *vorn_main_thread(void *arg) {
    (void)arg;
    vorn_stack_floor = vorn_floor_below((uintptr_t)__builtin_frame_address(0), vorn_main_stack);
    vorn_main_status = vorn_main_fn();
    return NULL;
}

/* The process's own stack: its soft limit, less what the environment and
 * the program's start took. */
static inline void vorn_run_on_process_stack(void) {
    struct rlimit rl;
    size_t size = (size_t)8 << 20;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
        size = (size_t)rl.rlim_cur;
    }
    size = size > ((size_t)256 << 10) ? size - ((size_t)256 << 10) : 0;
    vorn_stack_floor = vorn_floor_below((uintptr_t)__builtin_frame_address(0), size);
    vorn_main_status = vorn_main_fn();
}

/* Sets the allocator up the way the interpreter's is: a program fills
 * hundreds of MiB with texts and lists that it drops and builds again, and
 * with the C library's defaults each large block is mapped on its own and
 * handed back when freed, so the kernel zeroes it again for the next one,
 * and freed memory at the heap's top is returned as soon as it is freed.
 * Keeping it costs at most the program's own peak. Unlike the interpreter,
 * a built program does not advise huge pages: on a busy machine the kernel
 * then compacts memory on the first touch of each, and text-heavy programs
 * spent a quarter second more in the kernel in most runs. */
static inline void vorn_keep_freed_memory(void) {
#if defined(__GLIBC__)
    /* The program runs on a thread of its own but is single-threaded: one
     * arena keeps its allocations on the heap that grows by brk, where a
     * second thread's arena grows in small steps, each a system call and a
     * page fault storm, and text-heavy programs ran a third slower. */
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

static inline int vorn_run_main(int64_t (*fn)(void), size_t frame_bytes) {
    pthread_attr_t attr;
    pthread_t thread;
    int started = 0;
    size_t levels = (size_t)VORN_MAX_CALL_DEPTH + 2;
    size_t size = VORN_STACK_MOST;
    vorn_keep_freed_memory();
    vorn_main_fn = fn;
    vorn_main_frame = frame_bytes;
    vorn_call_depth = 0;
    if (frame_bytes < (VORN_STACK_MOST - VORN_STACK_MARGIN) / levels) {
        size = levels * frame_bytes + VORN_STACK_MARGIN;
    }
    for (; !started && size >= VORN_STACK_LEAST; size /= 2) {
        if (pthread_attr_init(&attr) != 0) {
            break;
        }
        vorn_main_stack = size;
        started = pthread_attr_setstacksize(&attr, size) == 0 &&
                  pthread_create(&thread, &attr, vorn_main_thread, NULL) == 0;
        pthread_attr_destroy(&attr);
    }
    if (started) {
        pthread_join(thread, NULL);
    } else {
        vorn_run_on_process_stack();
    }
    vorn_stack_floor = 0;
    vorn_flush_output();
    return (int)vorn_main_status;
}

/* ---- Counted objects ------------------------------------------------------ */

/* The header in front of every counted payload (16 bytes). */
typedef struct {
    uint32_t rc;    /* owners; not atomic, programs are single-threaded */
    uint16_t kind;  /* VORN_KIND_*: index into vorn_drop_table */
    uint16_t flags; /* VORN_IMMORTAL, VORN_STR_ROOMY */
    int64_t count;  /* Str: byte length; array: slots; env: Str captures */
} vorn_obj_t;

#define VORN_IMMORTAL 0x1u
/* A Str with room past its text, made by vorn_str_append: its payload holds
 * vorn_str_room(count + 1) bytes and count is its byte length. */
#define VORN_STR_ROOMY 0x2u
#define VORN_KEY_INDEX 0x4u /* a map key array with its hash index past the last slot */
/* A parse-tree node or its text, counted by the tree it lies in
 * (vorn_bush_hold); always with VORN_IMMORTAL, which keeps every holder
 * from changing or freeing it as its own. */
#define VORN_IN_TREE 0x8u
#define VORN_HDR(p) ((vorn_obj_t *)((uintptr_t)(p) - sizeof(vorn_obj_t)))

#define VORN_KIND_STR 0        /* text and its terminating zero */
#define VORN_KIND_ARR_SCALAR 1 /* array of scalars */
#define VORN_KIND_ARR_STR 2    /* array of const char*, each owned */
#define VORN_KIND_ARR_SLICE 3  /* array of vorn_slice_t, each data owned */
#define VORN_KIND_ARR_MAP 4    /* array of vorn_map_t, keys and vals owned */
#define VORN_KIND_ARR_FN 5     /* array of vorn_fn_t, each env owned */
#define VORN_KIND_ARR_PTR 6    /* array of counted pointers, each owned */
#define VORN_KIND_ENV 7        /* closure environment, Str captures first */
#define VORN_KIND_MATCH 8      /* vorn_match_t and its slots, texts owned */
#define VORN_KIND_BUSH 9       /* parse-tree node, its children and texts owned */

/* A function value: the C function and its environment (NULL for none). */
typedef struct {
    void *fn;
    void *env;
} vorn_fn_t;

/* A list: data is the start of a vorn_arr_alloc payload. */
typedef struct {
    void *data;
    int64_t len;
} vorn_slice_t;

/* A Map[Str, V] held by value: its key and value arrays. */
typedef struct {
    const char **keys;
    void *vals;
    int64_t len;
} vorn_map_t;

static inline void vorn_release(const void *p);

static inline void vorn_drop_str(void *p) {
    free(VORN_HDR(p));
}

static inline void vorn_drop_arr_scalar(void *p) {
    free(VORN_HDR(p));
}

/* Array drops walk the whole capacity: slots past the length are zero. */
static inline void vorn_drop_arr_str(void *p) {
    const char **a = (const char **)p;
    int64_t i;
    void *index;
    for (i = 0; i < VORN_HDR(p)->count; i++) {
        vorn_release(a[i]);
    }
    /* A map's key array may carry its hash index past the last slot. */
    if (VORN_HDR(p)->flags & VORN_KEY_INDEX) {
        memcpy(&index, a + VORN_HDR(p)->count, sizeof index);
        free(index);
    }
    free(VORN_HDR(p));
}

static inline void vorn_drop_arr_slice(void *p) {
    vorn_slice_t *a = (vorn_slice_t *)p;
    int64_t i;
    for (i = 0; i < VORN_HDR(p)->count; i++) {
        vorn_release(a[i].data);
    }
    free(VORN_HDR(p));
}

static inline void vorn_drop_arr_map(void *p) {
    vorn_map_t *a = (vorn_map_t *)p;
    int64_t i;
    for (i = 0; i < VORN_HDR(p)->count; i++) {
        vorn_release(a[i].keys);
        vorn_release(a[i].vals);
    }
    free(VORN_HDR(p));
}

static inline void vorn_drop_arr_fn(void *p) {
    vorn_fn_t *a = (vorn_fn_t *)p;
    int64_t i;
    for (i = 0; i < VORN_HDR(p)->count; i++) {
        vorn_release(a[i].env);
    }
    free(VORN_HDR(p));
}

static inline void vorn_drop_arr_ptr(void *p) {
    void **a = (void **)p;
    int64_t i;
    for (i = 0; i < VORN_HDR(p)->count; i++) {
        vorn_release(a[i]);
    }
    free(VORN_HDR(p));
}

/* An environment owns its first count slots, the Str captures. One without
 * any, the usual closure over scalars, goes straight to the free: closures
 * made in a loop drop an environment per pass. */
static inline void vorn_drop_env(void *p) {
    if (VORN_HDR(p)->count == 0) {
        free(VORN_HDR(p));
        return;
    }
    vorn_drop_arr_str(p);
}

static inline void vorn_drop_match(void *p);
static inline void vorn_drop_bush(void *p);

typedef void (*vorn_drop_fn)(void *p);

static const vorn_drop_fn vorn_drop_table[10] = {
    vorn_drop_str,       vorn_drop_arr_scalar, vorn_drop_arr_str, vorn_drop_arr_slice,
    vorn_drop_arr_map,   vorn_drop_arr_fn,     vorn_drop_arr_ptr, vorn_drop_env,
    vorn_drop_match,     vorn_drop_bush,
};

/* Header and payload in one block; a new object has one owner. */
static inline void *vorn_alloc(uint16_t kind, int64_t count, size_t payload_bytes) {
    vorn_obj_t *h;
    if (payload_bytes > SIZE_MAX - sizeof(vorn_obj_t)) {
        vorn_panic("out of memory");
    }
    h = (vorn_obj_t *)malloc(sizeof(vorn_obj_t) + payload_bytes);
    if (h == NULL) {
        vorn_panic("out of memory");
    }
    h->rc = 1;
    h->kind = kind;
    h->flags = 0;
    h->count = count;
    return h + 1;
}

/* Boxed enum payloads live as long as the program: each block is chained
   from one root, so they stay reachable, and a failed allocation panics
   instead of being written through. */
static void *vorn_box_root = NULL;

static inline void *vorn_box_alloc(size_t bytes) {
    void **b;
    if (bytes > SIZE_MAX - sizeof(void *)) {
        vorn_panic("out of memory");
    }
    b = (void **)malloc(sizeof(void *) + bytes);
    if (b == NULL) {
        vorn_panic("out of memory");
    }
    b[0] = vorn_box_root;
    vorn_box_root = b;
    return b + 1;
}

static inline void vorn_bush_hold(const void *p);
static inline void vorn_bush_let_go(const void *p);

/* An object in a tree is marked immortal as well, so that only a holder
 * that meets an immortal one asks about the tree: an immortal object
 * carries no other flag but VORN_IN_TREE. Retain and release stay calls:
 * a program makes one at nearly every value it lets go, and written in
 * line at each of them a function of many branches costs cc twice the
 * memory and time (a 20,000-arm match went from 0.8 to 1.8 GB). */
static inline const void *vorn_retain(const void *p) {
    if (p != NULL && !(VORN_HDR(p)->flags & VORN_IMMORTAL)) {
        VORN_HDR(p)->rc++;
    } else if (p != NULL && VORN_HDR(p)->flags != VORN_IMMORTAL) {
        vorn_bush_hold(p);
    }
    return p;
}

static inline void vorn_release(const void *p) {
    vorn_obj_t *h;
    if (p == NULL) {
        return;
    }
    h = VORN_HDR(p);
    if (h->flags & VORN_IMMORTAL) {
        if (h->flags != VORN_IMMORTAL) {
            vorn_bush_let_go(p);
        }
        return;
    }
    if (--h->rc == 0) {
        vorn_drop_table[h->kind]((void *)(uintptr_t)p);
    }
}

/* A Str of len bytes; the caller writes the text and its zero. */
static inline char *vorn_str_alloc(size_t len) {
    if (len == SIZE_MAX) {
        vorn_panic("out of memory");
    }
    return (char *)vorn_alloc(VORN_KIND_STR, (int64_t)len, len + 1);
}

/* Moves a uniquely owned Str buffer to newcap payload bytes. */
static inline char *vorn_str_grow(char *p, size_t newcap) {
    vorn_obj_t *h;
    if (newcap > SIZE_MAX - sizeof(vorn_obj_t)) {
        vorn_panic("out of memory");
    }
    h = (vorn_obj_t *)realloc(VORN_HDR(p), sizeof(vorn_obj_t) + newcap);
    if (h == NULL) {
        vorn_panic("out of memory");
    }
    return (char *)(h + 1);
}

/* The byte size of n slots, or a panic when it does not fit. */
static inline size_t vorn_arr_bytes(size_t elem_size, int64_t n) {
    if (n < 0 || (elem_size > 0 && (uint64_t)n > (SIZE_MAX - sizeof(vorn_obj_t)) / elem_size)) {
        vorn_panic("out of memory");
        return 0;
    }
    return elem_size * (size_t)n;
}

/* A zero-filled array of max(n, 1) slots. */
static inline void *vorn_arr_alloc(uint16_t kind, size_t elem_size, int64_t n) {
    size_t bytes;
    void *p;
    if (n < 1) {
        n = 1;
    }
    bytes = vorn_arr_bytes(elem_size, n);
    p = vorn_alloc(kind, n, bytes);
    memset(p, 0, bytes);
    return p;
}

/* Storage for n slots of a list binding's new value: the old storage
 * itself when nothing else holds it and it has the room, so a list bound
 * again on every pass of a loop is not allocated again on every pass. The
 * caller releases old only when it gets other storage back. */
static inline void *vorn_arr_renew(void *old, uint16_t kind, size_t elem_size, int64_t n) {
    if (old != NULL) {
        vorn_obj_t *h = VORN_HDR(old);
        if (h->rc == 1 && !(h->flags & VORN_IMMORTAL) && h->kind == kind && h->count >= (n < 1 ? 1 : n)) {
            return old;
        }
    }
    return vorn_arr_alloc(kind, elem_size, n);
}

/* Moves a uniquely owned array to newcap slots, zero-filling new ones. */
static inline void *vorn_arr_grow(void *p, size_t elem_size, int64_t newcap) {
    int64_t old = VORN_HDR(p)->count;
    size_t bytes = vorn_arr_bytes(elem_size, newcap);
    vorn_obj_t *h = (vorn_obj_t *)realloc(VORN_HDR(p), sizeof(vorn_obj_t) + bytes);
    if (h == NULL) {
        vorn_panic("out of memory");
    }
    if (newcap > old) {
        memset((char *)(h + 1) + (size_t)old * elem_size, 0, (size_t)(newcap - old) * elem_size);
    }
    h->count = newcap;
    return h + 1;
}

/* ---- Immortal strings ----------------------------------------------------- */

/* A header-backed string constant; retain and release leave it alone. */
typedef struct {
    vorn_obj_t h;
    char b[8];
} vorn_static_str_t;

static const vorn_static_str_t vorn_empty_str_s = {{0, VORN_KIND_STR, VORN_IMMORTAL, 0}, ""};
static const vorn_static_str_t vorn_true_str_s = {{0, VORN_KIND_STR, VORN_IMMORTAL, 4}, "true"};
static const vorn_static_str_t vorn_false_str_s = {{0, VORN_KIND_STR, VORN_IMMORTAL, 5}, "false"};
static const vorn_static_str_t vorn_nan_str_s = {{0, VORN_KIND_STR, VORN_IMMORTAL, 3}, "NaN"};
static const vorn_static_str_t vorn_pinf_str_s = {{0, VORN_KIND_STR, VORN_IMMORTAL, 4}, "+Inf"};
static const vorn_static_str_t vorn_ninf_str_s = {{0, VORN_KIND_STR, VORN_IMMORTAL, 4}, "-Inf"};

#define VORN_EMPTY_STR (vorn_empty_str_s.b)

/* ---- Checked Int arithmetic ----------------------------------------------- */

/* Generated code writes +, -, * and unary - inline through the macros below
 * and divides by a positive literal with plain C; cc compiles these programs
 * without optimisation, where a call per operation costs more than the
 * operation. The functions serve the runtime and the remaining cases. */
static inline int64_t vorn_int_overflow(void) {
    vorn_panic("integer overflow");
    return 0;
}

/* Each names the caller's Int temporary t, which receives the result; the
 * overflow branch panics and yields an Int only to type the conditional.
 * The operands are evaluated once each, as the arguments of a call are. */
#define VORN_ADD(t, a, b) (__builtin_add_overflow((a), (b), &(t)) ? vorn_int_overflow() : (t))
#define VORN_SUB(t, a, b) (__builtin_sub_overflow((a), (b), &(t)) ? vorn_int_overflow() : (t))
#define VORN_MUL(t, a, b) (__builtin_mul_overflow((a), (b), &(t)) ? vorn_int_overflow() : (t))
#define VORN_NEG(t, a) (__builtin_sub_overflow((int64_t)0, (a), &(t)) ? vorn_int_overflow() : (t))

static inline int64_t vorn_add(int64_t a, int64_t b) {
    int64_t r;
    return VORN_ADD(r, a, b);
}

static inline int64_t vorn_sub(int64_t a, int64_t b) {
    int64_t r;
    return VORN_SUB(r, a, b);
}

static inline int64_t vorn_mul(int64_t a, int64_t b) {
    int64_t r;
    return VORN_MUL(r, a, b);
}

static inline int64_t vorn_neg(int64_t a) {
    int64_t r;
    return VORN_NEG(r, a);
}

/* Inlined even without optimisation: a divisor that is not a positive
 * literal needs both checks, and the call would cost more than they do. */
static inline __attribute__((always_inline)) int64_t vorn_div(int64_t a, int64_t b) {
    if (b == 0) {
        vorn_panic("integer division by zero");
    }
    if (a == INT64_MIN && b == -1) {
        vorn_panic("integer overflow");
    }
    return a / b;
}

static inline __attribute__((always_inline)) int64_t vorn_mod(int64_t a, int64_t b) {
    if (b == 0) {
        vorn_panic("integer modulo by zero");
    }
    if (b == -1) {
        return 0; /* also for the smallest Int, where a % b would trap */
    }
    return a % b;
}

/* Float ** calls the library's pow through a pointer the compiler cannot
 * see through: with a constant 2.0 it would square instead, which rounds a
 * tie differently from pow and from the interpreter. */
static double (*volatile vorn_pow_fn)(double, double) = pow;

static inline double vorn_fpow(double a, double b) {
    return vorn_pow_fn(a, b);
}

/* Squaring by exponent bits; the base is squared only while bits remain, so
 * (-2)^63 reaches the smallest Int without a spurious overflow. */
static inline int64_t vorn_pow(int64_t a, int64_t b) {
    int64_t result = 1;
    int64_t base = a;
    int64_t e = b;
    if (b < 0) {
        vorn_panic("negative exponent for integer power");
    }
    while (e > 0) {
        if (e & 1) {
            result = vorn_mul(result, base);
        }
        e >>= 1;
        if (e == 0) {
            break;
        }
        base = vorn_mul(base, base);
    }
    return result;
}

/* ---- Building strings ----------------------------------------------------- */

/* A new Str of n bytes copied from s. */
static inline char *vorn_str_from(const char *s, size_t n) {
    char *out = vorn_str_alloc(n);
    memcpy(out, s, n);
    out[n] = '\0';
    return out;
}

/* The byte length of a text of a bytes and b bytes; a text whose length
 * and final NUL memory cannot hold stops the program. */
static inline size_t vorn_text_bytes(size_t a, size_t b) {
    if (b > SIZE_MAX - 1 - a) {
        vorn_panic("out of memory");
    }
    return a + b;
}

static inline const char *vorn_concat(const char *a, const char *b) {
    size_t na = strlen(a);
    size_t nb = strlen(b);
    char *out;
    out = vorn_str_alloc(vorn_text_bytes(na, nb));
    memcpy(out, a, na);
    memcpy(out + na, b, nb + 1);
    return out;
}

/* The payload size given to a Str that grows by appending: the next power
 * of two, so n appends copy O(n) bytes in all. */
static inline size_t vorn_str_room(size_t need) {
    size_t cap = 32;
    while (cap < need) {
        if (cap > (SIZE_MAX - sizeof(vorn_obj_t)) / 2) {
            vorn_panic("out of memory");
        }
        cap *= 2;
    }
    return cap;
}

/* a ~ b where the caller gives up its reference to a and owns the result.
 * A uniquely owned a grows in place, so a text built by repeated appends
 * costs linear time; a shared or immortal a is copied, as is an a that b
 * points into (growing a could move b's bytes). An a appended to itself
 * grows in place too: its second copy is read from where it has moved. */
static inline const char *vorn_str_append(const char *a, const char *b) {
    vorn_obj_t *h = VORN_HDR(a);
    size_t na = (h->flags & VORN_STR_ROOMY) ? (size_t)h->count : strlen(a);
    size_t nb = a == b ? na : strlen(b);
    uintptr_t pa = (uintptr_t)a, pb = (uintptr_t)b;
    size_t need;
    char *out;
    if (nb == 0) {
        return a;
    }
    need = vorn_text_bytes(na, nb) + 1;
    if (h->rc == 1 && !(h->flags & VORN_IMMORTAL) && (a == b || !(pb >= pa && pb <= pa + na))) {
        if (!(h->flags & VORN_STR_ROOMY) || vorn_str_room(na + 1) < need) {
            out = vorn_str_grow((char *)(uintptr_t)a, vorn_str_room(need));
            VORN_HDR(out)->flags |= VORN_STR_ROOMY;
        } else {
            out = (char *)(uintptr_t)a;
        }
        memcpy(out + na, a == b ? out : b, nb);
        out[na + nb] = '\0';
    } else {
        out = (char *)vorn_alloc(VORN_KIND_STR, 0, vorn_str_room(need));
        VORN_HDR(out)->flags |= VORN_STR_ROOMY;
        memcpy(out, a, na);
        memcpy(out + na, b, nb + 1);
        vorn_release(a);
    }
    VORN_HDR(out)->count = (int64_t)(na + nb);
    return out;
}

/* The decimal digits of v, written to end just before end; gives where they
 * start. The magnitude is taken as unsigned, so the smallest Int needs no
 * case of its own. */
static inline char *vorn_int_digits(char *end, int64_t v) {
    uint64_t u = v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
    do {
        *--end = (char)('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) {
        *--end = '-';
    }
    return end;
}

/* The byte length of v's decimal text. */
static inline size_t vorn_int_len(int64_t v) {
    uint64_t u = v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
    size_t n = v < 0 ? 2 : 1;
    while (u >= 10) {
        u /= 10;
        n++;
    }
    return n;
}

/* One piece of an interpolated text: the Str s, or the Int i when s is
 * NULL. vorn_interp keeps a Str piece's length in i between its passes. */
typedef struct {
    const char *s;
    int64_t i;
} vorn_piece_t;

/* The n pieces as one new Str, sized before it is allocated: a literal with
 * k pieces costs one allocation, not k - 1 intermediate texts. */
static inline const char *vorn_interp(vorn_piece_t *p, int n) {
    size_t total = 0, k;
    int j;
    char *out;
    for (j = 0; j < n; j++) {
        if (p[j].s != NULL) {
            k = strlen(p[j].s);
            p[j].i = (int64_t)k;
        } else {
            k = vorn_int_len(p[j].i);
        }
        total = vorn_text_bytes(total, k);
    }
    out = vorn_str_alloc(total);
    total = 0;
    for (j = 0; j < n; j++) {
        if (p[j].s != NULL) {
            memcpy(out + total, p[j].s, (size_t)p[j].i);
            total += (size_t)p[j].i;
        } else {
            total += vorn_int_len(p[j].i);
            vorn_int_digits(out + total, p[j].i);
        }
    }
    out[total] = '\0';
    return out;
}

/* The n texts of a with sep between them, built with one allocation. */
static inline const char *vorn_join(const char *const *a, int64_t n, const char *sep) {
    size_t total = 0, nsep = strlen(sep), k;
    int64_t i;
    char *out;
    if (n <= 0) {
        return VORN_EMPTY_STR;
    }
    for (i = 0; i < n; i++) {
        k = strlen(a[i]) + (i > 0 ? nsep : 0);
        total = vorn_text_bytes(total, k);
    }
    out = vorn_str_alloc(total);
    total = 0;
    for (i = 0; i < n; i++) {
        if (i > 0) {
            memcpy(out + total, sep, nsep);
            total += nsep;
        }
        k = strlen(a[i]);
        memcpy(out + total, a[i], k);
        total += k;
    }
    out[total] = '\0';
    return out;
}

static inline const char *vorn_substr_n(const char *s, size_t n) {
    return vorn_str_from(s, n);
}

/* The one-character ASCII texts, immortal and made by the first call that
 * needs them: the pieces of a text split into characters, or at every
 * separator between one-letter words, then cost no allocation, and dropping
 * the list frees nothing per piece. */
static vorn_static_str_t vorn_ascii_strs[128];

static inline void vorn_ascii_strs_init(void) {
    int b;
    if (vorn_ascii_strs[1].b[0] != '\0') {
        return;
    }
    for (b = 1; b < 128; b++) {
        vorn_ascii_strs[b].h.rc = 0;
        vorn_ascii_strs[b].h.kind = VORN_KIND_STR;
        vorn_ascii_strs[b].h.flags = VORN_IMMORTAL;
        vorn_ascii_strs[b].h.count = 1;
        vorn_ascii_strs[b].b[0] = (char)b;
    }
}

/* The n bytes at s as a Str the caller owns: the immortal empty text or
 * one-character ASCII text where it fits, else a new copy. */
static inline const char *vorn_str_piece(const char *s, size_t n) {
    unsigned char b = (unsigned char)*s;
    if (n == 0) {
        return VORN_EMPTY_STR;
    }
    if (n == 1 && b != 0 && b < 0x80) {
        vorn_ascii_strs_init();
        return vorn_ascii_strs[b].b;
    }
    return vorn_str_from(s, n);
}

/* The byte length of the piece at s when splitting into characters: one
 * sequence as its lead byte announces it, cut short at the end of the text. */
static inline size_t vorn_char_piece_len(const char *s) {
    unsigned char b = (unsigned char)*s;
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    size_t k = 1;
    while (k < n && s[k] != '\0') {
        k++;
    }
    return k;
}

/* How many pieces vorn_split gives, without making them: a count of the
 * pieces needs no list. */
static inline int64_t vorn_split_count(const char *s, const char *sep) {
    size_t nsep = strlen(sep);
    int64_t n = 0;
    const char *p;
    if (nsep == 0) {
        for (p = s; *p != '\0'; p += (unsigned char)*p < 0x80 ? 1 : vorn_char_piece_len(p)) {
            n++;
        }
    } else {
        for (p = s, n = 1; (p = strstr(p, sep)) != NULL; p += nsep) {
            n++;
        }
    }
    return n;
}

/* The next piece of a split walked one piece at a time, NULL when none is
 * left: *at is where the rest of the text begins, NULL once the last piece
 * is out. The pieces are those vorn_split gives, in order. */
static inline const char *vorn_split_next(const char **at, const char *sep) {
    const char *p = *at;
    const char *hit;
    size_t k;
    if (p == NULL) {
        return NULL;
    }
    if (*sep == '\0') {
        if (*p == '\0') {
            *at = NULL;
            return NULL;
        }
        k = (unsigned char)*p < 0x80 ? 1 : vorn_char_piece_len(p);
        *at = p + k;
        return vorn_str_piece(p, k);
    }
    hit = strstr(p, sep);
    if (hit == NULL) {
        *at = NULL;
        return vorn_str_piece(p, strlen(p));
    }
    *at = hit + strlen(sep);
    return vorn_str_piece(p, (size_t)(hit - p));
}

/* The pieces of s between the occurrences of sep, or its characters when
 * sep is empty. The pieces are counted first, so the list is allocated once
 * at its final size. */
static inline const char **vorn_split(const char *s, const char *sep, int64_t *out_len) {
    size_t nsep = strlen(sep);
    int64_t n = vorn_split_count(s, sep);
    int64_t i = 0;
    const char *p;
    const char **out;
    out = (const char **)vorn_alloc(VORN_KIND_ARR_STR, n > 0 ? n : 1, vorn_arr_bytes(sizeof *out, n > 0 ? n : 1));
    out[0] = NULL;
    if (nsep == 0) {
        vorn_ascii_strs_init();
        for (p = s; *p != '\0'; i++) {
            size_t k;
            if ((unsigned char)*p < 0x80) {
                out[i] = vorn_ascii_strs[(unsigned char)*p++].b;
                continue;
            }
            k = vorn_char_piece_len(p);
            out[i] = vorn_str_piece(p, k);
            p += k;
        }
    } else {
        for (p = s; i < n - 1; i++) {
            const char *hit = strstr(p, sep);
            out[i] = vorn_str_piece(p, (size_t)(hit - p));
            p = hit + nsep;
        }
        out[i] = vorn_str_piece(p, strlen(p));
    }
    *out_len = n;
    return out;
}

/* CR LF and lone CR become LF, one final LF is dropped, then split at LF:
 * the pieces are cut straight from s between its line breaks, counted
 * first so that the list is allocated once. */
static inline const char **vorn_lines(const char *s, int64_t *out_len) {
    int64_t breaks = 0;
    int64_t n;
    int64_t i = 0;
    const char *p;
    const char *start;
    const char **out;
    for (p = s; *p != '\0'; p++) {
        if (*p == '\n' || (*p == '\r' && p[1] != '\n')) {
            breaks++;
        }
    }
    /* The text after the last break is a piece unless it is empty; the
     * empty text has no lines at all. */
    n = breaks + (p > s && p[-1] != '\n' && p[-1] != '\r' ? 1 : 0);
    out = (const char **)vorn_alloc(VORN_KIND_ARR_STR, n > 0 ? n : 1, vorn_arr_bytes(sizeof *out, n > 0 ? n : 1));
    out[0] = NULL;
    for (p = start = s; *p != '\0' && i < n; p++) {
        if (*p == '\n' || *p == '\r') {
            out[i++] = vorn_str_piece(start, (size_t)(p - start));
            if (*p == '\r' && p[1] == '\n') {
                p++;
            }
            start = p + 1;
        }
    }
    if (i < n) {
        out[i++] = vorn_str_piece(start, strlen(start));
    }
    *out_len = n;
    return out;
}

/* ---- Text of values ------------------------------------------------------- */

/* Decimal digits written from the end of a buffer: printf's format
 * parsing costs more than the digits in a loop that prints numbers. */
static inline const char *vorn_int_str(int64_t v) {
    char buf[24];
    char *p = vorn_int_digits(buf + sizeof buf, v);
    return vorn_str_from(p, (size_t)(buf + sizeof buf - p));
}

static inline const char *vorn_bool_str(int64_t v) {
    return v != 0 ? vorn_true_str_s.b : vorn_false_str_s.b;
}

/* The shortest of 1 to 17 significant digits that reads back as v, in
 * plain notation for decimal exponents -4 to 5, else in exponent form. */
static inline const char *vorn_float_str(double v) {
    char buf[64];
    const char *e;
    int d;
    long exp10;
    if (isnan(v)) {
        return vorn_nan_str_s.b;
    }
    if (isinf(v)) {
        return v > 0 ? vorn_pinf_str_s.b : vorn_ninf_str_s.b;
    }
    for (d = 1; d <= 16; d++) {
        snprintf(buf, sizeof buf, "%.*e", d - 1, v);
        if (strtod(buf, NULL) == v) {
            break;
        }
    }
    if (d > 16) {
        snprintf(buf, sizeof buf, "%.16e", v);
        d = 17;
    }
    e = strchr(buf, 'e');
    exp10 = e != NULL ? strtol(e + 1, NULL, 10) : 0;
    if (exp10 >= -4 && exp10 < 6) {
        long prec = d - 1 - exp10;
        snprintf(buf, sizeof buf, "%.*f", (int)(prec > 0 ? prec : 0), v);
    }
    return vorn_str_from(buf, strlen(buf));
}

static inline void vorn_print(const char *s) {
    if (fputs(s, stdout) == EOF || putchar('\n') == EOF) {
        vorn_print_failed(errno);
    }
}

/* ---- UTF-8 and Unicode ---------------------------------------------------- */

/* VORN-GENERATED-BEGIN unicode: written by tools/gen_unicode.py, do not edit */
/* Unicode 15.0.0: White_Space as ranges; the simple case mappings of
 * UnicodeData.txt as runs {lo, hi, stride, delta}: lo, lo + stride, ..., hi
 * map to themselves plus delta. */
static const int32_t vorn_uni_space[][2] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, 
    {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, 
    {0x205F, 0x205F}, {0x3000, 0x3000}, 
};

static const int32_t vorn_uni_space_count = 10;

static const int32_t vorn_uni_upper_runs[][4] = {
    {0x0061, 0x007A, 1, -32}, {0x00B5, 0x00B5, 1, 743}, {0x00E0, 0x00F6, 1, -32}, 
    {0x00F8, 0x00FE, 1, -32}, {0x00FF, 0x00FF, 1, 121}, {0x0101, 0x012F, 2, -1}, 
    {0x0131, 0x0131, 1, -232}, {0x0133, 0x0137, 2, -1}, {0x013A, 0x0148, 2, -1}, 
    {0x014B, 0x0177, 2, -1}, {0x017A, 0x017E, 2, -1}, {0x017F, 0x017F, 1, -300}, 
    {0x0180, 0x0180, 1, 195}, {0x0183, 0x0185, 2, -1}, {0x0188, 0x0188, 1, -1}, 
    {0x018C, 0x018C, 1, -1}, {0x0192, 0x0192, 1, -1}, {0x0195, 0x0195, 1, 97}, 
    {0x0199, 0x0199, 1, -1}, {0x019A, 0x019A, 1, 163}, {0x019E, 0x019E, 1, 130}, 
    {0x01A1, 0x01A5, 2, -1}, {0x01A8, 0x01A8, 1, -1}, {0x01AD, 0x01AD, 1, -1}, 
    {0x01B0, 0x01B0, 1, -1}, {0x01B4, 0x01B6, 2, -1}, {0x01B9, 0x01B9, 1, -1}, 
    {0x01BD, 0x01BD, 1, -1}, {0x01BF, 0x01BF, 1, 56}, {0x01C5, 0x01C5, 1, -1}, 
    {0x01C6, 0x01C6, 1, -2}, {0x01C8, 0x01C8, 1, -1}, {0x01C9, 0x01C9, 1, -2}, 
    {0x01CB, 0x01CB, 1, -1}, {0x01CC, 0x01CC, 1, -2}, {0x01CE, 0x01DC, 2, -1}, 
    {0x01DD, 0x01DD, 1, -79}, {0x01DF, 0x01EF, 2, -1}, {0x01F2, 0x01F2, 1, -1}, 
    {0x01F3, 0x01F3, 1, -2}, {0x01F5, 0x01F5, 1, -1}, {0x01F9, 0x021F, 2, -1}, 
    {0x0223, 0x0233, 2, -1}, {0x023C, 0x023C, 1, -1}, {0x023F, 0x0240, 1, 10815}, 
    {0x0242, 0x0242, 1, -1}, {0x0247, 0x024F, 2, -1}, {0x0250, 0x0250, 1, 10783}, 
    {0x0251, 0x0251, 1, 10780}, {0x0252, 0x0252, 1, 10782}, {0x0253, 0x0253, 1, -210}, 
    {0x0254, 0x0254, 1, -206}, {0x0256, 0x0257, 1, -205}, {0x0259, 0x0259, 1, -202}, 
    {0x025B, 0x025B, 1, -203}, {0x025C, 0x025C, 1, 42319}, {0x0260, 0x0260, 1, -205}, 
    {0x0261, 0x0261, 1, 42315}, {0x0263, 0x0263, 1, -207}, {0x0265, 0x0265, 1, 42280}, 
    {0x0266, 0x0266, 1, 42308}, {0x0268, 0x0268, 1, -209}, {0x0269, 0x0269, 1, -211}, 
    {0x026A, 0x026A, 1, 42308}, {0x026B, 0x026B, 1, 10743}, {0x026C, 0x026C, 1, 42305}, 
    {0x026F, 0x026F, 1, -211}, {0x0271, 0x0271, 1, 10749}, {0x0272, 0x0272, 1, -213}, 
    {0x0275, 0x0275, 1, -214}, {0x027D, 0x027D, 1, 10727}, {0x0280, 0x0280, 1, -218}, 
    {0x0282, 0x0282, 1, 42307}, {0x0283, 0x0283, 1, -218}, {0x0287, 0x0287, 1, 42282}, 
    {0x0288, 0x0288, 1, -218}, {0x0289, 0x0289, 1, -69}, {0x028A, 0x028B, 1, -217}, 
    {0x028C, 0x028C, 1, -71}, {0x0292, 0x0292, 1, -219}, {0x029D, 0x029D, 1, 42261}, 
    {0x029E, 0x029E, 1, 42258}, {0x0345, 0x0345, 1, 84}, {0x0371, 0x0373, 2, -1}, 
    {0x0377, 0x0377, 1, -1}, {0x037B, 0x037D, 1, 130}, {0x03AC, 0x03AC, 1, -38}, 
    {0x03AD, 0x03AF, 1, -37}, {0x03B1, 0x03C1, 1, -32}, {0x03C2, 0x03C2, 1, -31}, 
    {0x03C3, 0x03CB, 1, -32}, {0x03CC, 0x03CC, 1, -64}, {0x03CD, 0x03CE, 1, -63}, 
    {0x03D0, 0x03D0, 1, -62}, {0x03D1, 0x03D1, 1, -57}, {0x03D5, 0x03D5, 1, -47}, 
    {0x03D6, 0x03D6, 1, -54}, {0x03D7, 0x03D7, 1, -8}, {0x03D9, 0x03EF, 2, -1}, 
    {0x03F0, 0x03F0, 1, -86}, {0x03F1, 0x03F1, 1, -80}, {0x03F2, 0x03F2, 1, 7}, 
    {0x03F3, 0x03F3, 1, -116}, {0x03F5, 0x03F5, 1, -96}, {0x03F8, 0x03F8, 1, -1}, 
    {0x03FB, 0x03FB, 1, -1}, {0x0430, 0x044F, 1, -32}, {0x0450, 0x045F, 1, -80}, 
    {0x0461, 0x0481, 2, -1}, {0x048B, 0x04BF, 2, -1}, {0x04C2, 0x04CE, 2, -1}, 
    {0x04CF, 0x04CF, 1, -15}, {0x04D1, 0x052F, 2, -1}, {0x0561, 0x0586, 1, -48}, 
    {0x10D0, 0x10FA, 1, 3008}, {0x10FD, 0x10FF, 1, 3008}, {0x13F8, 0x13FD, 1, -8}, 
    {0x1C80, 0x1C80, 1, -6254}, {0x1C81, 0x1C81, 1, -6253}, {0x1C82, 0x1C82, 1, -6244}, 
    {0x1C83, 0x1C84, 1, -6242}, {0x1C85, 0x1C85, 1, -6243}, {0x1C86, 0x1C86, 1, -6236}, 
    {0x1C87, 0x1C87, 1, -6181}, {0x1C88, 0x1C88, 1, 35266}, {0x1D79, 0x1D79, 1, 35332}, 
    {0x1D7D, 0x1D7D, 1, 3814}, {0x1D8E, 0x1D8E, 1, 35384}, {0x1E01, 0x1E95, 2, -1}, 
    {0x1E9B, 0x1E9B, 1, -59}, {0x1EA1, 0x1EFF, 2, -1}, {0x1F00, 0x1F07, 1, 8}, 
    {0x1F10, 0x1F15, 1, 8}, {0x1F20, 0x1F27, 1, 8}, {0x1F30, 0x1F37, 1, 8}, 
    {0x1F40, 0x1F45, 1, 8}, {0x1F51, 0x1F57, 2, 8}, {0x1F60, 0x1F67, 1, 8}, 
    {0x1F70, 0x1F71, 1, 74}, {0x1F72, 0x1F75, 1, 86}, {0x1F76, 0x1F77, 1, 100}, 
    {0x1F78, 0x1F79, 1, 128}, {0x1F7A, 0x1F7B, 1, 112}, {0x1F7C, 0x1F7D, 1, 126}, 
    {0x1F80, 0x1F87, 1, 8}, {0x1F90, 0x1F97, 1, 8}, {0x1FA0, 0x1FA7, 1, 8}, 
    {0x1FB0, 0x1FB1, 1, 8}, {0x1FB3, 0x1FB3, 1, 9}, {0x1FBE, 0x1FBE, 1, -7205}, 
    {0x1FC3, 0x1FC3, 1, 9}, {0x1FD0, 0x1FD1, 1, 8}, {0x1FE0, 0x1FE1, 1, 8}, 
    {0x1FE5, 0x1FE5, 1, 7}, {0x1FF3, 0x1FF3, 1, 9}, {0x214E, 0x214E, 1, -28}, 
    {0x2170, 0x217F, 1, -16}, {0x2184, 0x2184, 1, -1}, {0x24D0, 0x24E9, 1, -26}, 
    {0x2C30, 0x2C5F, 1, -48}, {0x2C61, 0x2C61, 1, -1}, {0x2C65, 0x2C65, 1, -10795}, 
    {0x2C66, 0x2C66, 1, -10792}, {0x2C68, 0x2C6C, 2, -1}, {0x2C73, 0x2C73, 1, -1}, 
    {0x2C76, 0x2C76, 1, -1}, {0x2C81, 0x2CE3, 2, -1}, {0x2CEC, 0x2CEE, 2, -1}, 
    {0x2CF3, 0x2CF3, 1, -1}, {0x2D00, 0x2D25, 1, -7264}, {0x2D27, 0x2D27, 1, -7264}, 
    {0x2D2D, 0x2D2D, 1, -7264}, {0xA641, 0xA66D, 2, -1}, {0xA681, 0xA69B, 2, -1}, 
    {0xA723, 0xA72F, 2, -1}, {0xA733, 0xA76F, 2, -1}, {0xA77A, 0xA77C, 2, -1}, 
    {0xA77F, 0xA787, 2, -1}, {0xA78C, 0xA78C, 1, -1}, {0xA791, 0xA793, 2, -1}, 
    {0xA794, 0xA794, 1, 48}, {0xA797, 0xA7A9, 2, -1}, {0xA7B5, 0xA7C3, 2, -1}, 
    {0xA7C8, 0xA7CA, 2, -1}, {0xA7D1, 0xA7D1, 1, -1}, {0xA7D7, 0xA7D9, 2, -1}, 
    {0xA7F6, 0xA7F6, 1, -1}, {0xAB53, 0xAB53, 1, -928}, {0xAB70, 0xABBF, 1, -38864}, 
    {0xFF41, 0xFF5A, 1, -32}, {0x10428, 0x1044F, 1, -40}, {0x104D8, 0x104FB, 1, -40}, 
    {0x10597, 0x105A1, 1, -39}, {0x105A3, 0x105B1, 1, -39}, {0x105B3, 0x105B9, 1, -39}, 
    {0x105BB, 0x105BC, 1, -39}, {0x10CC0, 0x10CF2, 1, -64}, {0x118C0, 0x118DF, 1, -32}, 
    {0x16E60, 0x16E7F, 1, -32}, {0x1E922, 0x1E943, 1, -34}, 
};

static const int32_t vorn_uni_upper_run_count = 200;

static const int32_t vorn_uni_lower_runs[][4] = {
    {0x0041, 0x005A, 1, 32}, {0x00C0, 0x00D6, 1, 32}, {0x00D8, 0x00DE, 1, 32}, 
    {0x0100, 0x012E, 2, 1}, {0x0130, 0x0130, 1, -199}, {0x0132, 0x0136, 2, 1}, 
    {0x0139, 0x0147, 2, 1}, {0x014A, 0x0176, 2, 1}, {0x0178, 0x0178, 1, -121}, 
    {0x0179, 0x017D, 2, 1}, {0x0181, 0x0181, 1, 210}, {0x0182, 0x0184, 2, 1}, 
    {0x0186, 0x0186, 1, 206}, {0x0187, 0x0187, 1, 1}, {0x0189, 0x018A, 1, 205}, 
    {0x018B, 0x018B, 1, 1}, {0x018E, 0x018E, 1, 79}, {0x018F, 0x018F, 1, 202}, 
    {0x0190, 0x0190, 1, 203}, {0x0191, 0x0191, 1, 1}, {0x0193, 0x0193, 1, 205}, 
    {0x0194, 0x0194, 1, 207}, {0x0196, 0x0196, 1, 211}, {0x0197, 0x0197, 1, 209}, 
    {0x0198, 0x0198, 1, 1}, {0x019C, 0x019C, 1, 211}, {0x019D, 0x019D, 1, 213}, 
    {0x019F, 0x019F, 1, 214}, {0x01A0, 0x01A4, 2, 1}, {0x01A6, 0x01A6, 1, 218}, 
    {0x01A7, 0x01A7, 1, 1}, {0x01A9, 0x01A9, 1, 218}, {0x01AC, 0x01AC, 1, 1}, 
    {0x01AE, 0x01AE, 1, 218}, {0x01AF, 0x01AF, 1, 1}, {0x01B1, 0x01B2, 1, 217}, 
    {0x01B3, 0x01B5, 2, 1}, {0x01B7, 0x01B7, 1, 219}, {0x01B8, 0x01B8, 1, 1}, 
    {0x01BC, 0x01BC, 1, 1}, {0x01C4, 0x01C4, 1, 2}, {0x01C5, 0x01C5, 1, 1}, 
    {0x01C7, 0x01C7, 1, 2}, {0x01C8, 0x01C8, 1, 1}, {0x01CA, 0x01CA, 1, 2}, 
    {0x01CB, 0x01DB, 2, 1}, {0x01DE, 0x01EE, 2, 1}, {0x01F1, 0x01F1, 1, 2}, 
    {0x01F2, 0x01F4, 2, 1}, {0x01F6, 0x01F6, 1, -97}, {0x01F7, 0x01F7, 1, -56}, 
    {0x01F8, 0x021E, 2, 1}, {0x0220, 0x0220, 1, -130}, {0x0222, 0x0232, 2, 1}, 
    {0x023A, 0x023A, 1, 10795}, {0x023B, 0x023B, 1, 1}, {0x023D, 0x023D, 1, -163}, 
    {0x023E, 0x023E, 1, 10792}, {0x0241, 0x0241, 1, 1}, {0x0243, 0x0243, 1, -195}, 
    {0x0244, 0x0244, 1, 69}, {0x0245, 0x0245, 1, 71}, {0x0246, 0x024E, 2, 1}, 
    {0x0370, 0x0372, 2, 1}, {0x0376, 0x0376, 1, 1}, {0x037F, 0x037F, 1, 116}, 
    {0x0386, 0x0386, 1, 38}, {0x0388, 0x038A, 1, 37}, {0x038C, 0x038C, 1, 64}, 
    {0x038E, 0x038F, 1, 63}, {0x0391, 0x03A1, 1, 32}, {0x03A3, 0x03AB, 1, 32}, 
    {0x03CF, 0x03CF, 1, 8}, {0x03D8, 0x03EE, 2, 1}, {0x03F4, 0x03F4, 1, -60}, 
    {0x03F7, 0x03F7, 1, 1}, {0x03F9, 0x03F9, 1, -7}, {0x03FA, 0x03FA, 1, 1}, 
    {0x03FD, 0x03FF, 1, -130}, {0x0400, 0x040F, 1, 80}, {0x0410, 0x042F, 1, 32}, 
    {0x0460, 0x0480, 2, 1}, {0x048A, 0x04BE, 2, 1}, {0x04C0, 0x04C0, 1, 15}, 
    {0x04C1, 0x04CD, 2, 1}, {0x04D0, 0x052E, 2, 1}, {0x0531, 0x0556, 1, 48}, 
    {0x10A0, 0x10C5, 1, 7264}, {0x10C7, 0x10C7, 1, 7264}, {0x10CD, 0x10CD, 1, 7264}, 
    {0x13A0, 0x13EF, 1, 38864}, {0x13F0, 0x13F5, 1, 8}, {0x1C90, 0x1CBA, 1, -3008}, 
    {0x1CBD, 0x1CBF, 1, -3008}, {0x1E00, 0x1E94, 2, 1}, {0x1E9E, 0x1E9E, 1, -7615}, 
    {0x1EA0, 0x1EFE, 2, 1}, {0x1F08, 0x1F0F, 1, -8}, {0x1F18, 0x1F1D, 1, -8}, 
    {0x1F28, 0x1F2F, 1, -8}, {0x1F38, 0x1F3F, 1, -8}, {0x1F48, 0x1F4D, 1, -8}, 
    {0x1F59, 0x1F5F, 2, -8}, {0x1F68, 0x1F6F, 1, -8}, {0x1F88, 0x1F8F, 1, -8}, 
    {0x1F98, 0x1F9F, 1, -8}, {0x1FA8, 0x1FAF, 1, -8}, {0x1FB8, 0x1FB9, 1, -8}, 
    {0x1FBA, 0x1FBB, 1, -74}, {0x1FBC, 0x1FBC, 1, -9}, {0x1FC8, 0x1FCB, 1, -86}, 
    {0x1FCC, 0x1FCC, 1, -9}, {0x1FD8, 0x1FD9, 1, -8}, {0x1FDA, 0x1FDB, 1, -100}, 
    {0x1FE8, 0x1FE9, 1, -8}, {0x1FEA, 0x1FEB, 1, -112}, {0x1FEC, 0x1FEC, 1, -7}, 
    {0x1FF8, 0x1FF9, 1, -128}, {0x1FFA, 0x1FFB, 1, -126}, {0x1FFC, 0x1FFC, 1, -9}, 
    {0x2126, 0x2126, 1, -7517}, {0x212A, 0x212A, 1, -8383}, {0x212B, 0x212B, 1, -8262}, 
    {0x2132, 0x2132, 1, 28}, {0x2160, 0x216F, 1, 16}, {0x2183, 0x2183, 1, 1}, 
    {0x24B6, 0x24CF, 1, 26}, {0x2C00, 0x2C2F, 1, 48}, {0x2C60, 0x2C60, 1, 1}, 
    {0x2C62, 0x2C62, 1, -10743}, {0x2C63, 0x2C63, 1, -3814}, {0x2C64, 0x2C64, 1, -10727}, 
    {0x2C67, 0x2C6B, 2, 1}, {0x2C6D, 0x2C6D, 1, -10780}, {0x2C6E, 0x2C6E, 1, -10749}, 
    {0x2C6F, 0x2C6F, 1, -10783}, {0x2C70, 0x2C70, 1, -10782}, {0x2C72, 0x2C72, 1, 1}, 
    {0x2C75, 0x2C75, 1, 1}, {0x2C7E, 0x2C7F, 1, -10815}, {0x2C80, 0x2CE2, 2, 1}, 
    {0x2CEB, 0x2CED, 2, 1}, {0x2CF2, 0x2CF2, 1, 1}, {0xA640, 0xA66C, 2, 1}, 
    {0xA680, 0xA69A, 2, 1}, {0xA722, 0xA72E, 2, 1}, {0xA732, 0xA76E, 2, 1}, 
    {0xA779, 0xA77B, 2, 1}, {0xA77D, 0xA77D, 1, -35332}, {0xA77E, 0xA786, 2, 1}, 
    {0xA78B, 0xA78B, 1, 1}, {0xA78D, 0xA78D, 1, -42280}, {0xA790, 0xA792, 2, 1}, 
    {0xA796, 0xA7A8, 2, 1}, {0xA7AA, 0xA7AA, 1, -42308}, {0xA7AB, 0xA7AB, 1, -42319}, 
    {0xA7AC, 0xA7AC, 1, -42315}, {0xA7AD, 0xA7AD, 1, -42305}, {0xA7AE, 0xA7AE, 1, -42308}, 
    {0xA7B0, 0xA7B0, 1, -42258}, {0xA7B1, 0xA7B1, 1, -42282}, {0xA7B2, 0xA7B2, 1, -42261}, 
    {0xA7B3, 0xA7B3, 1, 928}, {0xA7B4, 0xA7C2, 2, 1}, {0xA7C4, 0xA7C4, 1, -48}, 
    {0xA7C5, 0xA7C5, 1, -42307}, {0xA7C6, 0xA7C6, 1, -35384}, {0xA7C7, 0xA7C9, 2, 1}, 
    {0xA7D0, 0xA7D0, 1, 1}, {0xA7D6, 0xA7D8, 2, 1}, {0xA7F5, 0xA7F5, 1, 1}, 
    {0xFF21, 0xFF3A, 1, 32}, {0x10400, 0x10427, 1, 40}, {0x104B0, 0x104D3, 1, 40}, 
    {0x10570, 0x1057A, 1, 39}, {0x1057C, 0x1058A, 1, 39}, {0x1058C, 0x10592, 1, 39}, 
    {0x10594, 0x10595, 1, 39}, {0x10C80, 0x10CB2, 1, 64}, {0x118A0, 0x118BF, 1, 32}, 
    {0x16E40, 0x16E5F, 1, 32}, {0x1E900, 0x1E921, 1, 34}, 
};

static const int32_t vorn_uni_lower_run_count = 182;
/* VORN-GENERATED-END unicode */

/* The length of the valid UTF-8 sequence at s and its code point in *r, or 0
 * when the byte at s starts none (overlong forms, surrogates, values above
 * U+10FFFF and cut sequences included). A NUL byte never continues one, so
 * reading stops at the end of the text. */
static inline int vorn_utf8_decode(const char *s, int32_t *r) {
    const unsigned char *u = (const unsigned char *)s;
    unsigned char b = u[0];
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    int n;
    int i;
    int32_t c;
    if (b < 0x80) {
        *r = b;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, c = b & 0x0F;
        lo = b == 0xE0 ? 0xA0 : 0x80;
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, c = b & 0x07;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (u[1] < lo || u[1] > hi) {
        return 0;
    }
    for (i = 1; i < n; i++) {
        if (i > 1 && (u[i] & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (u[i] & 0x3F);
    }
    *r = c;
    return n;
}

/* Writes the UTF-8 form of a code point (at most 4 bytes); gives its length. */
static inline int vorn_utf8_encode(int32_t r, char *out) {
    if (r < 0x80) {
        out[0] = (char)r;
        return 1;
    }
    if (r < 0x800) {
        out[0] = (char)(0xC0 | (r >> 6));
        out[1] = (char)(0x80 | (r & 0x3F));
        return 2;
    }
    if (r < 0x10000) {
        out[0] = (char)(0xE0 | (r >> 12));
        out[1] = (char)(0x80 | ((r >> 6) & 0x3F));
        out[2] = (char)(0x80 | (r & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (r >> 18));
    out[1] = (char)(0x80 | ((r >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((r >> 6) & 0x3F));
    out[3] = (char)(0x80 | (r & 0x3F));
    return 4;
}

/* Whether r has the White_Space property. */
static inline int vorn_uni_is_space(int32_t r) {
    int32_t i;
    for (i = 0; i < vorn_uni_space_count; i++) {
        if (r < vorn_uni_space[i][0]) {
            return 0;
        }
        if (r <= vorn_uni_space[i][1]) {
            return 1;
        }
    }
    return 0;
}

/* r through its simple case mapping: the run holding r, if any, adds its
 * delta (a run covers lo to hi in steps of stride). */
static inline int32_t vorn_uni_map_case(int32_t r, int upper) {
    const int32_t(*runs)[4] = upper ? vorn_uni_upper_runs : vorn_uni_lower_runs;
    int32_t lo = 0;
    int32_t hi = (upper ? vorn_uni_upper_run_count : vorn_uni_lower_run_count) - 1;
    if (r < 0x80) { /* ASCII maps within ASCII, letters only */
        if (upper ? (r >= 'a' && r <= 'z') : (r >= 'A' && r <= 'Z')) {
            return r ^ 0x20;
        }
        return r;
    }
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (r < runs[mid][0]) {
            hi = mid - 1;
        } else if (r > runs[mid][1]) {
            lo = mid + 1;
        } else {
            return (r - runs[mid][0]) % runs[mid][2] == 0 ? r + runs[mid][3] : r;
        }
    }
    return r;
}

/* The length of the White_Space character at s, or 0 when s holds another
 * character, a byte that does not decode, or the end. */
static inline int vorn_space_at(const char *s) {
    int32_t r;
    int n = vorn_utf8_decode(s, &r);
    return n > 0 && r != 0 && vorn_uni_is_space(r) ? n : 0;
}

/* ---- trim, upper, lower, parse_int, map order ---------------------------- */

/* The bounds of s without its leading and trailing White_Space: the start
 * is returned, the end stored in *end. A byte that does not decode counts as
 * a character that is not white space. */
static inline const char *vorn_trim_span(const char *s, const char **end) {
    const char *p;
    int n;
    while ((n = vorn_space_at(s)) > 0) {
        s += n;
    }
    *end = s;
    for (p = s; *p != '\0';) {
        int32_t r;
        unsigned char b = (unsigned char)*p;
        if (b < 0x80) { /* ASCII white space: TAB to CR, and SPACE */
            p++;
            if (b != ' ' && (b < 0x09 || b > 0x0D)) {
                *end = p;
            }
            continue;
        }
        n = vorn_utf8_decode(p, &r);
        if (n == 0) {
            *end = ++p;
        } else {
            p += n;
            if (!vorn_uni_is_space(r)) {
                *end = p;
            }
        }
    }
    return s;
}

static inline const char *vorn_trim(const char *s) {
    const char *end;
    s = vorn_trim_span(s, &end);
    if (s == end) {
        return VORN_EMPTY_STR;
    }
    return vorn_str_from(s, (size_t)(end - s));
}

/* Each character through its simple case mapping; a byte that does not
 * decode reads as U+FFFD, as the interpreter reads it. */
static inline const char *vorn_case(const char *s, int upper) {
    size_t n = strlen(s);
    size_t k = 0;
    char *out;
    if (n > (SIZE_MAX - 1) / 4) {
        vorn_panic("out of memory");
    }
    out = (char *)vorn_alloc(VORN_KIND_STR, 0, 4 * n + 1);
    while (*s != '\0') {
        int32_t r;
        unsigned char b = (unsigned char)*s;
        int len;
        if (b < 0x80) { /* ASCII maps within ASCII, letters only */
            if (upper ? (b >= 'a' && b <= 'z') : (b >= 'A' && b <= 'Z')) {
                b ^= 0x20;
            }
            out[k++] = (char)b;
            s++;
            continue;
        }
        len = vorn_utf8_decode(s, &r);
        if (len == 0) {
            memcpy(out + k, "\357\277\275", 3);
            k += 3;
            s++;
            continue;
        }
        k += (size_t)vorn_utf8_encode(vorn_uni_map_case(r, upper), out + k);
        s += len;
    }
    out[k] = '\0';
    if (k < 4 * n) {
        out = vorn_str_grow(out, k + 1); /* give the worst-case room back */
    }
    VORN_HDR(out)->count = (int64_t)k;
    return out;
}

static inline const char *vorn_upper(const char *s) {
    return vorn_case(s, 1);
}

static inline const char *vorn_lower(const char *s) {
    return vorn_case(s, 0);
}

/* NULL with the value in *out_ok, or the error text with *out_ok = 0. The
 * text is trimmed of White_Space first, as trim does. */
/* The value of the ASCII digits [p, end) after an optional sign, in *out;
 * 0 when there is no digit, another byte is met, or the value does not
 * fit an Int. */
static inline int vorn_int_of_digits(const char *p, const char *end, int64_t *out) {
    int neg = 0;
    uint64_t limit = (uint64_t)INT64_MAX;
    uint64_t v = 0;
    if (p < end && (*p == '-' || *p == '+')) {
        neg = *p == '-';
        p++;
    }
    if (neg) {
        limit++;
    }
    if (p == end) {
        return 0;
    }
    /* Eighteen digits cannot pass the limit: only longer texts test it. */
    if (end - p <= 18) {
        for (; p < end; p++) {
            if (*p < '0' || *p > '9') {
                return 0;
            }
            v = v * 10 + (uint64_t)(*p - '0');
        }
    }
    for (; p < end; p++) {
        uint64_t digit = (uint64_t)(*p - '0');
        if (*p < '0' || *p > '9' || v > (limit - digit) / 10) {
            return 0;
        }
        v = v * 10 + digit;
    }
    *out = neg ? (v == (uint64_t)INT64_MAX + 1 ? INT64_MIN : -(int64_t)v) : (int64_t)v;
    return 1;
}

/* Whether byte c may start or end a text that trimming leaves unchanged:
 * ASCII and not white space. */
static inline int vorn_trim_keeps(unsigned char c) {
    return c < 0x80 && c != ' ' && (c < 0x09 || c > 0x0D);
}

static inline const char *vorn_parse_int(const char *s, int64_t *out_ok) {
    const char *end;
    const char *p;
    size_t n = strlen(s);
    /* Most texts given are bare numbers: read them without the trim, which
     * decodes every byte. */
    if (n > 0 && vorn_trim_keeps((unsigned char)s[0]) && vorn_trim_keeps((unsigned char)s[n - 1]) &&
        vorn_int_of_digits(s, s + n, out_ok)) {
        return NULL;
    }
    p = vorn_trim_span(s, &end);
    if (vorn_int_of_digits(p, end, out_ok)) {
        return NULL;
    }
    *out_ok = 0;
    return vorn_concat("invalid integer: ", s);
}

/* parse_int of the len bytes at at (a span of a longer text, such as a
 * parse tree node's), without making a Str of them unless they are not a
 * bare number. */
static inline const char *vorn_parse_int_span(const char *at, int64_t len, int64_t *out_ok) {
    const char *s;
    const char *err;
    int64_t v = 0;
    int64_t k;
    /* Up to eighteen bare digits, the common span, cannot overflow. */
    if (len > 0 && len <= 18) {
        for (k = 0; k < len && (unsigned char)(at[k] - '0') <= 9; k++) {
            v = v * 10 + (at[k] - '0');
        }
        if (k == len) {
            *out_ok = v;
            return NULL;
        }
    }
    if (len > 0 && vorn_trim_keeps((unsigned char)at[0]) && vorn_trim_keeps((unsigned char)at[len - 1]) &&
        vorn_int_of_digits(at, at + len, out_ok)) {
        return NULL;
    }
    s = vorn_str_from(at, (size_t)len);
    err = vorn_parse_int(s, out_ok);
    vorn_release(s);
    return err;
}

/* order[lo..hi) sorted stably by key, through scratch of the same size. */
static inline void vorn_map_order_merge(const char **keys, int64_t *order, int64_t *scratch, int64_t lo, int64_t hi) {
    int64_t mid;
    int64_t i;
    int64_t j;
    int64_t k;
    if (hi - lo < 2) {
        return;
    }
    mid = lo + (hi - lo) / 2;
    vorn_map_order_merge(keys, order, scratch, lo, mid);
    vorn_map_order_merge(keys, order, scratch, mid, hi);
    if (strcmp(keys[order[mid - 1]], keys[order[mid]]) <= 0) {
        return;
    }
    memcpy(scratch + lo, order + lo, (size_t)(hi - lo) * sizeof *order);
    for (i = lo, j = mid, k = lo; k < hi; k++) {
        if (j >= hi || (i < mid && strcmp(keys[scratch[i]], keys[scratch[j]]) <= 0)) {
            order[k] = scratch[i++];
        } else {
            order[k] = scratch[j++];
        }
    }
}

/* The entry indices in ascending byte order of their keys, equal keys in
 * index order: insertion sort for small maps, a merge sort (linearithmic,
 * with a scratch array) for large ones. */
static inline void vorn_map_order(const char **keys, int64_t len, int64_t *order) {
    int64_t i;
    for (i = 0; i < len; i++) {
        order[i] = i;
    }
    if (len > 32) {
        int64_t *scratch = (int64_t *)malloc((size_t)len * sizeof *scratch);
        if (scratch == NULL) {
            vorn_panic("out of memory");
        }
        vorn_map_order_merge(keys, order, scratch, 0, len);
        free(scratch);
        return;
    }
    for (i = 1; i < len; i++) {
        int64_t cur = order[i];
        int64_t j = i;
        while (j > 0 && strcmp(keys[order[j - 1]], keys[cur]) > 0) {
            order[j] = order[j - 1];
            j--;
        }
        order[j] = cur;
    }
}

/* ---- Equality of lists and maps ------------------------------------------------ */

/* The element forms vorn_list_eq and vorn_map_eq compare. */
#define VORN_EQ_INT 0   /* int64_t: Int and Bool */
#define VORN_EQ_FLOAT 1 /* double, by value: a NaN equals nothing */
#define VORN_EQ_STR 2   /* const char*, by text */

static inline int vorn_slot_eq(const void *a, int64_t i, const void *b, int64_t j, int form) {
    switch (form) {
    case VORN_EQ_FLOAT:
        return ((const double *)a)[i] == ((const double *)b)[j];
    case VORN_EQ_STR:
        return strcmp(((const char *const *)a)[i], ((const char *const *)b)[j]) == 0;
    default:
        return ((const int64_t *)a)[i] == ((const int64_t *)b)[j];
    }
}

/* 1 when the two lists have the same length and equal elements in order. */
static inline int vorn_list_eq(const void *a, int64_t alen, const void *b, int64_t blen, int form) {
    int64_t i;
    if (alen != blen) {
        return 0;
    }
    for (i = 0; i < alen; i++) {
        if (!vorn_slot_eq(a, i, b, i, form)) {
            return 0;
        }
    }
    return 1;
}

/* 1 when the two maps hold the same keys with equal values. Keys are
 * unique in a map, so both in byte order pair up entry by entry. */
static inline int vorn_map_eq(const char **ak, const void *av, int64_t alen, const char **bk, const void *bv, int64_t blen,
                       int form) {
    int64_t *ao;
    int64_t *bo;
    int64_t i;
    int eq = 1;
    if (alen != blen) {
        return 0;
    }
    if (alen == 0) {
        return 1;
    }
    ao = (int64_t *)malloc((size_t)alen * 2 * sizeof *ao);
    if (ao == NULL) {
        vorn_panic("out of memory");
    }
    bo = ao + alen;
    vorn_map_order(ak, alen, ao);
    vorn_map_order(bk, blen, bo);
    for (i = 0; i < alen && eq; i++) {
        eq = strcmp(ak[ao[i]], bk[bo[i]]) == 0 && vorn_slot_eq(av, ao[i], bv, bo[i], form);
    }
    free(ao);
    return eq;
}

/* ---- Maps updated in place ---------------------------------------------------- */

/* A binding that is the only owner of its map's arrays takes `set` and
 * `remove` in place: the arrays double when full. Every counted key array
 * (made by vorn_keys_alloc, or grown here) carries one hidden slot past its
 * capacity, flagged in its header, that holds an index of its keys (or
 * NULL), so a key is found through the index instead of a scan however the
 * map was made and however many hold it. Keys are only ever written in
 * place by appending, by writing a key over an equal one, or by `set` and
 * `remove` on arrays with one owner, which keep the index; every other
 * lowering makes new arrays. So the first n keys an index covers stay what
 * it describes: an index covering fewer keys than a holder has is extended
 * by the appended ones. While the keys stand in strictly ascending byte
 * order (as when they arrive sorted) the index is only that fact, and a key
 * is found by bisection, a larger one appended at once; otherwise it is a
 * hash table. */
#define VORN_INDEX_MIN 16

typedef struct {
    int64_t n;      /* keys 0 .. n-1 are indexed */
    int64_t sorted; /* 1: the keys ascend strictly and slot is unused */
    int64_t mask;   /* slots - 1; the slot count is a power of two */
    int64_t slot[]; /* entry + 1; 0 is empty */
} vorn_key_index_t;

static inline uint64_t vorn_key_hash(const char *s) {
    uint64_t h = 1469598103934665603ull;
    for (; *s != '\0'; s++) {
        h = (h ^ (unsigned char)*s) * 1099511628211ull;
    }
    /* FNV-1a leaves the low bits poorly mixed; the table uses those. */
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

static inline vorn_key_index_t *vorn_key_index_of(const char **keys) {
    vorn_key_index_t *ix = NULL;
    if (VORN_HDR(keys)->flags & VORN_KEY_INDEX) {
        memcpy(&ix, keys + VORN_HDR(keys)->count, sizeof ix);
    }
    return ix;
}

static inline void vorn_key_index_set(const char **keys, vorn_key_index_t *ix) {
    memcpy(keys + VORN_HDR(keys)->count, &ix, sizeof ix);
}

static inline int64_t vorn_key_index_find(const vorn_key_index_t *ix, const char **keys, const char *key) {
    uint64_t i;
    int64_t e;
    if (ix->sorted) {
        int64_t lo = 0, hi = ix->n;
        while (lo < hi) {
            int64_t mid = lo + (hi - lo) / 2;
            int c = strcmp(keys[mid], key);
            if (c == 0) {
                return mid;
            }
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return -1;
    }
    i = vorn_key_hash(key) & (uint64_t)ix->mask;
    while ((e = ix->slot[i]) != 0) {
        if (strcmp(keys[e - 1], key) == 0) {
            return e - 1;
        }
        i = (i + 1) & (uint64_t)ix->mask;
    }
    return -1;
}

/* Enters keys[from..len) into ix's hash table, which has room for them; a
 * key held twice keeps its first entry, as a scan finds it. */
static inline void vorn_key_index_add(vorn_key_index_t *ix, const char **keys, int64_t from, int64_t len) {
    int64_t e;
    for (e = from; e < len; e++) {
        uint64_t i = vorn_key_hash(keys[e]) & (uint64_t)ix->mask;
        while (ix->slot[i] != 0 && strcmp(keys[ix->slot[i] - 1], keys[e]) != 0) {
            i = (i + 1) & (uint64_t)ix->mask;
        }
        if (ix->slot[i] == 0) {
            ix->slot[i] = e + 1;
        }
    }
    ix->n = len;
}

/* An index of keys[0..len): the sorted form when they ascend strictly,
 * else a hash table with room for at least room keys, in which a key held
 * twice is found at its first entry, as a scan finds it. */
static inline vorn_key_index_t *vorn_key_index_build(const char **keys, int64_t len, int64_t room) {
    int64_t slots = 16;
    int64_t e;
    vorn_key_index_t *ix;
    for (e = 1; e < len && strcmp(keys[e - 1], keys[e]) < 0; e++) {
    }
    if (e >= len) {
        ix = (vorn_key_index_t *)calloc(1, sizeof *ix);
        if (ix == NULL) {
            vorn_panic("out of memory");
        }
        ix->n = len;
        ix->sorted = 1;
        return ix;
    }
    while (slots < 2 * room) {
        if (slots > INT64_MAX / 4 / (int64_t)sizeof(int64_t)) {
            vorn_panic("out of memory");
        }
        slots *= 2;
    }
    ix = (vorn_key_index_t *)calloc(1, sizeof *ix + (size_t)slots * sizeof(int64_t));
    if (ix == NULL) {
        vorn_panic("out of memory");
    }
    ix->mask = slots - 1;
    vorn_key_index_add(ix, keys, 0, len);
    return ix;
}

/* keys (one owner, or NULL for a new array) moved to cap slots plus the
 * hidden one; new slots are zero and the index, if any, is kept. */
static inline const char **vorn_keys_reserve(const char **keys, int64_t cap) {
    size_t bytes = vorn_arr_bytes(sizeof(const char *), cap + 1);
    vorn_key_index_t *ix = NULL;
    int64_t old = 0;
    vorn_obj_t *h;
    const char **out;
    if (keys == NULL) {
        h = (vorn_obj_t *)((char *)vorn_alloc(VORN_KIND_ARR_STR, cap, bytes) - sizeof(vorn_obj_t));
    } else {
        ix = vorn_key_index_of(keys);
        old = VORN_HDR(keys)->count;
        h = (vorn_obj_t *)realloc(VORN_HDR(keys), sizeof(vorn_obj_t) + bytes);
        if (h == NULL) {
            vorn_panic("out of memory");
        }
    }
    out = (const char **)(h + 1);
    memset(out + old, 0, (size_t)(cap + 1 - old) * sizeof *out);
    h->count = cap;
    h->flags |= VORN_KEY_INDEX;
    vorn_key_index_set(out, ix);
    return out;
}

/* The references n value slots of an array of the given kind hold. */
static inline void vorn_retain_slots(const void *vals, uint16_t kind, int64_t n) {
    int64_t i;
    for (i = 0; i < n; i++) {
        switch (kind) {
        case VORN_KIND_ARR_STR:
        case VORN_KIND_ARR_PTR: vorn_retain(((const void *const *)vals)[i]); break;
        case VORN_KIND_ARR_SLICE: vorn_retain(((const vorn_slice_t *)vals)[i].data); break;
        case VORN_KIND_ARR_MAP:
            vorn_retain(((const vorn_map_t *)vals)[i].keys);
            vorn_retain(((const vorn_map_t *)vals)[i].vals);
            break;
        case VORN_KIND_ARR_FN: vorn_retain(((const vorn_fn_t *)vals)[i].env); break;
        default: return;
        }
    }
}

/* Releases value slot i and zeroes it. */
static inline void vorn_release_slot(void *vals, uint16_t kind, size_t val_size, int64_t i) {
    char *slot = (char *)vals + (size_t)i * val_size;
    switch (kind) {
    case VORN_KIND_ARR_STR:
    case VORN_KIND_ARR_PTR: vorn_release(*(const void **)(void *)slot); break;
    case VORN_KIND_ARR_SLICE: vorn_release(((vorn_slice_t *)(void *)slot)->data); break;
    case VORN_KIND_ARR_MAP:
        vorn_release(((vorn_map_t *)(void *)slot)->keys);
        vorn_release(((vorn_map_t *)(void *)slot)->vals);
        break;
    case VORN_KIND_ARR_FN: vorn_release(((vorn_fn_t *)(void *)slot)->env); break;
    default: break;
    }
    memset(slot, 0, val_size);
}

/* Makes the binding the only owner of arrays with room for need entries. A
 * shared (or absent) pair is copied, every key and value retained, and the
 * old pair released, so other holders keep what they see; arrays the
 * binding owns alone grow in place. Gives the value array. */
static inline void *vorn_map_own(const char ***keys, void *vals, int64_t len, uint16_t kind, size_t val_size,
                          int64_t need) {
    int64_t cap;
    const char **nk;
    void *nv;
    if (*keys != NULL && vals != NULL && VORN_HDR(*keys)->rc == 1 && VORN_HDR(vals)->rc == 1 &&
        !(VORN_HDR(*keys)->flags & VORN_IMMORTAL) && !(VORN_HDR(vals)->flags & VORN_IMMORTAL)) {
        int64_t kc = VORN_HDR(*keys)->count;
        int64_t vc = VORN_HDR(vals)->count;
        if (kc >= need && vc >= need && (VORN_HDR(*keys)->flags & VORN_KEY_INDEX)) {
            return vals;
        }
        cap = kc > vc ? kc : vc;
        if (cap < need) {
            cap = need > INT64_MAX / 2 ? need : 2 * need;
        }
        *keys = vorn_keys_reserve(*keys, cap);
        return vc < cap ? vorn_arr_grow(vals, val_size, cap) : vals;
    }
    cap = need > INT64_MAX / 2 ? need : need + need / 2;
    if (cap < 4) {
        cap = 4;
    }
    nk = vorn_keys_reserve(NULL, cap);
    nv = vorn_arr_alloc(kind, val_size, cap);
    if (len > 0) {
        int64_t i;
        memcpy(nk, *keys, (size_t)len * sizeof *nk);
        memcpy(nv, vals, (size_t)len * val_size);
        for (i = 0; i < len; i++) {
            vorn_retain(nk[i]);
        }
        vorn_retain_slots(nv, kind, len);
    }
    vorn_release(*keys);
    vorn_release(vals);
    *keys = nk;
    return nv;
}

/* A new counted key array of n slots with the hidden index slot (NULL). */
static inline const char **vorn_keys_alloc(int64_t n) {
    return vorn_keys_reserve(NULL, n < 1 ? 1 : n);
}

/* The first entry of keys[0..len) equal to key, or -1, by a scan: for key
 * arrays that are no counted object (a literal's stack array). */
static inline int64_t vorn_map_scan(const char *const *keys, int64_t len, const char *key) {
    int64_t i;
    for (i = 0; i < len; i++) {
        if (strcmp(keys[i], key) == 0) {
            return i;
        }
    }
    return -1;
}

/* ix (which may be NULL) made to cover keys[0..len): the keys appended
 * past the ones it covers are added when they keep it sorted or fit its
 * table; otherwise it is built again with room to grow, so a map that gets
 * one key between lookups pays for its index in amortised constant time. */
static inline vorn_key_index_t *vorn_key_index_cover(const char **keys, vorn_key_index_t *ix, int64_t len) {
    int64_t e;
    if (ix != NULL && ix->n < len) {
        if (ix->sorted) {
            for (e = ix->n; e < len && (e == 0 || strcmp(keys[e - 1], keys[e]) < 0); e++) {
            }
            if (e == len) {
                ix->n = len;
                return ix;
            }
        } else if (2 * len <= ix->mask + 1) {
            vorn_key_index_add(ix, keys, ix->n, len);
            return ix;
        }
    }
    free(ix);
    return vorn_key_index_build(keys, len, len > INT64_MAX / 4 ? len : 2 * len);
}

/* The first entry of keys[0..len) equal to key, or -1. A counted key array
 * gets its index once it holds VORN_INDEX_MIN keys, whoever holds it. */
static inline int64_t vorn_map_find(const char **keys, int64_t len, const char *key) {
    if (len >= VORN_INDEX_MIN && (VORN_HDR(keys)->flags & VORN_KEY_INDEX)) {
        vorn_key_index_t *ix = vorn_key_index_of(keys);
        if (ix == NULL || ix->n != len) {
            ix = vorn_key_index_cover(keys, ix, len);
            vorn_key_index_set(keys, ix);
        }
        return vorn_key_index_find(ix, keys, key);
    }
    return vorn_map_scan(keys, len, key);
}

/* `set` on a binding: makes it the only owner of room for one more entry
 * and gives, in *at, the first entry holding key, *found 1; without one,
 * key is appended (the array takes over the caller's reference to it, and
 * *len grows by one), *found 0. The value slot is the caller's to fill;
 * the value array is given back. */
static inline void *vorn_map_slot(const char ***keys, void *vals, int64_t *len, uint16_t kind, size_t val_size,
                           const char *key, int64_t *at, int64_t *found) {
    const char **k;
    vorn_key_index_t *ix;
    int64_t j;
    if (*len == INT64_MAX) {
        vorn_panic("out of memory");
    }
    vals = vorn_map_own(keys, vals, *len, kind, val_size, *len + 1);
    k = *keys;
    ix = vorn_key_index_of(k);
    if (ix != NULL && ix->sorted && ix->n == *len && *len > 0 && strcmp(k[*len - 1], key) < 0) {
        j = -1; /* past the largest key */
    } else {
        j = vorn_map_find(k, *len, key);
    }
    if (j >= 0) {
        *at = j;
        *found = 1;
        return vals;
    }
    j = *len;
    k[j] = key;
    *len = j + 1;
    *at = j;
    *found = 0;
    ix = vorn_key_index_of(k);
    if (ix != NULL && ix->n == j) {
        if (ix->sorted && (j == 0 || strcmp(k[j - 1], key) < 0)) {
            ix->n = j + 1;
        } else if (ix->sorted || 2 * (j + 1) > ix->mask + 1) {
            free(ix);
            vorn_key_index_set(k, vorn_key_index_build(k, j + 1, 2 * (j + 1)));
        } else {
            uint64_t i = vorn_key_hash(key) & (uint64_t)ix->mask;
            while (ix->slot[i] != 0) {
                i = (i + 1) & (uint64_t)ix->mask;
            }
            ix->slot[i] = j + 1;
            ix->n = j + 1;
        }
    }
    return vals;
}

/* `remove` on a binding: every entry holding key goes, the others keep
 * their order. Without such an entry nothing changes; otherwise the
 * binding becomes the only owner first. Gives the value array. */
static inline void *vorn_map_drop(const char ***keys, void *vals, int64_t *len, uint16_t kind, size_t val_size,
                           const char *key) {
    const char **k;
    vorn_key_index_t *ix;
    int64_t i, w, j;
    if (*keys == NULL || *len == 0) {
        return vals;
    }
    j = vorn_map_find(*keys, *len, key);
    if (j < 0) {
        return vals;
    }
    vals = vorn_map_own(keys, vals, *len, kind, val_size, *len);
    k = *keys;
    /* The key may be one of the entries it removes. */
    vorn_retain(key);
    for (i = j, w = j; i < *len; i++) {
        if (strcmp(k[i], key) == 0) {
            vorn_release(k[i]);
            vorn_release_slot(vals, kind, val_size, i);
            continue;
        }
        if (w != i) {
            k[w] = k[i];
            memcpy((char *)vals + (size_t)w * val_size, (char *)vals + (size_t)i * val_size, val_size);
        }
        w++;
    }
    for (i = w; i < *len; i++) {
        k[i] = NULL;
        memset((char *)vals + (size_t)i * val_size, 0, val_size);
    }
    ix = vorn_key_index_of(k);
    if (ix != NULL && ix->sorted && ix->n == *len) {
        ix->n = w; /* what is left still ascends */
    } else {
        free(ix);
        vorn_key_index_set(k, NULL);
    }
    *len = w;
    vorn_release(key);
    return vals;
}

/* ---- Stable list order ------------------------------------------------------ */

/* Whether the element at position a of a key array goes strictly before the
 * one at position b. */
typedef int (*vorn_before_fn)(const void *keys, int64_t a, int64_t b);

static inline int vorn_int_before(const void *keys, int64_t a, int64_t b) {
    const int64_t *k = (const int64_t *)keys;
    return k[a] < k[b];
}

/* A NaN goes before nothing and nothing goes before it, as in the
 * interpreter; -0.0 and 0.0 tie. */
static inline int vorn_float_before(const void *keys, int64_t a, int64_t b) {
    const double *k = (const double *)keys;
    return k[a] < k[b];
}

/* Bytes compared as unsigned, which is code point order for UTF-8. */
static inline int vorn_str_before(const void *keys, int64_t a, int64_t b) {
    const char *const *k = (const char *const *)keys;
    return strcmp(k[a], k[b]) < 0;
}

#define VORN_ORDER_RUN 16

/* The positions 0 .. n-1 as a counted array, stably ordered by their keys.
 * The steps are the interpreter's own: a strictly descending list is
 * turned round whole, runs of VORN_ORDER_RUN are sorted by insertion, then
 * merged bottom-up, a pair of runs already in order left as it is. Float
 * keys are no strict weak order (a NaN ties with everything), so only the
 * same steps put every NaN where the interpreter does. Linearithmic. */
static inline int64_t *vorn_sorted_order(const void *keys, int64_t n, vorn_before_fn before) {
    int64_t *order = (int64_t *)vorn_arr_alloc(VORN_KIND_ARR_SCALAR, sizeof(int64_t), n);
    int64_t *buf;
    int64_t i, j, x, lo, mid, hi, width, a, b, k, down;
    for (i = 0; i < n; i++) {
        order[i] = i;
    }
    down = 1;
    while (down < n && before(keys, order[down], order[down - 1])) {
        down++;
    }
    if (n > 1 && down == n) {
        for (i = 0, j = n - 1; i < j; i++, j--) {
            x = order[i];
            order[i] = order[j];
            order[j] = x;
        }
        return order;
    }
    for (lo = 0; lo < n; lo += VORN_ORDER_RUN) {
        hi = n - lo < VORN_ORDER_RUN ? n : lo + VORN_ORDER_RUN;
        for (i = lo + 1; i < hi; i++) {
            j = i;
            if (!before(keys, order[j], order[j - 1])) {
                continue;
            }
            x = order[j];
            do {
                order[j] = order[j - 1];
                j--;
            } while (j > lo && before(keys, x, order[j - 1]));
            order[j] = x;
        }
    }
    if (n <= VORN_ORDER_RUN) {
        return order;
    }
    buf = (int64_t *)malloc((size_t)n * sizeof *buf);
    if (buf == NULL) {
        vorn_panic("out of memory");
    }
    for (width = VORN_ORDER_RUN; width < n; width *= 2) {
        for (lo = 0; width < n - lo; lo += 2 * width) {
            mid = lo + width;
            hi = n - mid < width ? n : mid + width;
            if (!before(keys, order[mid], order[mid - 1])) {
                continue;
            }
            a = lo;
            b = mid;
            k = lo;
            while (a < mid && b < hi) {
                buf[k++] = before(keys, order[b], order[a]) ? order[b++] : order[a++];
            }
            while (a < mid) {
                buf[k++] = order[a++];
            }
            while (b < hi) {
                buf[k++] = order[b++];
            }
            memcpy(order + lo, buf + lo, (size_t)(hi - lo) * sizeof *buf);
        }
        if (width > n / 2) {
            break;
        }
    }
    free(buf);
    return order;
}

static inline int64_t *vorn_order_int(const int64_t *keys, int64_t n) {
    return vorn_sorted_order(keys, n, vorn_int_before);
}

static inline int64_t *vorn_order_float(const double *keys, int64_t n) {
    return vorn_sorted_order(keys, n, vorn_float_before);
}

static inline int64_t *vorn_order_str(const char *const *keys, int64_t n) {
    return vorn_sorted_order(keys, n, vorn_str_before);
}

/* ---- Match records ---------------------------------------------------------- */

/* One regex match, a counted object (VORN_KIND_MATCH) whose last holder
 * releases it with its texts. groups[i] is group i + 1, NULL when it did
 * not take part; group_names is NULL when the pattern names no group. A
 * match a search made keeps the subject (one reference) and the spans of
 * its groups, 2 * group_count offsets into it, and makes a group's text
 * only when it is read (vorn_match_group): a callback that reads a group
 * once, or parses it where it lies, costs no text per group. A match
 * whose groups were all given has subject and spans NULL. */
typedef struct {
    const char *text;
    int group_count;
    const char **groups;
    const char **group_names;
    const char *subject;
    const int32_t *spans;
} vorn_match_t;

static inline void vorn_drop_match(void *p) {
    vorn_match_t *m = (vorn_match_t *)p;
    int i;
    vorn_release(m->text);
    for (i = 0; i < m->group_count; i++) {
        vorn_release(m->groups[i]);
    }
    vorn_release(m->subject);
    free(VORN_HDR(p));
}

/* Group i + 1's text (borrowed from the match), made on first read; NULL
 * when it did not take part. */
static inline const char *vorn_match_group(const vorn_match_t *m, int i) {
    if (m->groups[i] == NULL && m->subject != NULL && m->spans[2 * i] >= 0) {
        m->groups[i] = vorn_str_from(m->subject + m->spans[2 * i], (size_t)(m->spans[2 * i + 1] - m->spans[2 * i]));
    }
    return m->groups[i];
}

/* Group i + 1's text, the empty text when it did not take part. */
static inline const char *vorn_match_group_text(const vorn_match_t *m, int i) {
    const char *g = vorn_match_group(m, i);
    return g != NULL ? g : VORN_EMPTY_STR;
}

/* The text of the group called name: the empty text when that group did
 * not take part (as the interpreter gives it), NULL when no group has the
 * name. */
static inline const char *vorn_match_cap(vorn_match_t *m, const char *name) {
    int i;
    if (m->group_names == NULL) {
        return NULL;
    }
    for (i = 0; i < m->group_count; i++) {
        if (m->group_names[i] != NULL && strcmp(m->group_names[i], name) == 0) {
            return vorn_match_group_text(m, i);
        }
    }
    return NULL;
}

/* The text of the last group called name (the interpreter keeps one text
 * per name), the empty text when no group has it or it did not take part. */
static inline const char *vorn_match_named(const vorn_match_t *m, const char *name) {
    const char *found = VORN_EMPTY_STR;
    int i;
    for (i = 0; m->group_names != NULL && i < m->group_count; i++) {
        if (m->group_names[i] != NULL && strcmp(m->group_names[i], name) == 0) {
            found = vorn_match_group_text(m, i);
        }
    }
    return found;
}

/* Matches are equal by their texts, as the interpreter compares them: the
 * whole match, every group (one that did not take part reads as empty), and
 * every name of a under that name in b. */
static inline int vorn_match_eq(const vorn_match_t *a, const vorn_match_t *b) {
    int i;
    if (strcmp(a->text, b->text) != 0 || a->group_count != b->group_count) {
        return 0;
    }
    for (i = 0; i < a->group_count; i++) {
        if (strcmp(vorn_match_group_text(a, i), vorn_match_group_text(b, i)) != 0) {
            return 0;
        }
    }
    for (i = 0; a->group_names != NULL && i < a->group_count; i++) {
        const char *n = a->group_names[i];
        if (n != NULL && strcmp(vorn_match_named(a, n), vorn_match_named(b, n)) != 0) {
            return 0;
        }
    }
    return 1;
}

/* Appends n bytes to a counted Str buffer kept zero-terminated; the buffer
 * may move. The caller sets the header count when it is done. */
static inline char *vorn_buf_append(char *out, size_t *out_len, size_t *cap, const char *s, size_t n) {
    if (n > SIZE_MAX / 2 - 1 - *out_len) {
        vorn_panic("out of memory");
    }
    if (*out_len + n + 1 > *cap) {
        *cap = (*out_len + n + 1) * 2;
        out = vorn_str_grow(out, *cap);
    }
    memcpy(out + *out_len, s, n);
    *out_len += n;
    out[*out_len] = '\0';
    return out;
}

static inline const char *vorn_substr(const char *s, int64_t start, int64_t end) {
    return vorn_str_from(s + start, (size_t)(end - start));
}

/* ---- Parse trees and grammar primitives ------------------------------------ */

/* A parse-tree node; immutable once built, apart from the text made on first
 * use. Every node of one parse points into the one parsed text, so
 * building a tree copies no text however deep it is, and a node's own Str
 * is made only when the program asks for it.
 *
 * The nodes of one parse lie in the blocks of one tree (vorn_bush_tree_t),
 * made one after the other as a stack: a parse allocates nodes by moving
 * a pointer, an alternative that fails gives back every node it made by
 * moving the pointer back, and the tree goes as a whole. Its count stands
 * for every reference to any of its nodes, or their texts, from outside it
 * (their headers carry VORN_IN_TREE, and vorn_retain and vorn_release
 * count on the tree): a child or a text taken out of a tree keeps the
 * tree, the child's subtree with it, alive. A parent's hold on its
 * children is no reference: they lie in the same tree. */
typedef struct vorn_bush {
    const char *name;            /* the production's; a child is captured by it */
    const char *at;              /* this node's first byte in the parsed text */
    int64_t len;                 /* and its number of bytes */
    struct vorn_bush_tree *tree; /* the tree the node lies in */
    const char *text;            /* this node's own Str; NULL until vorn_bush_text */
    int64_t ncaps;
    struct vorn_bush *caps[];    /* the children, in the order they matched */
} vorn_bush_t;

/* One block of a tree's nodes; the nodes follow it. */
typedef struct vorn_bush_block {
    struct vorn_bush_block *prev; /* the block filled before this one */
    size_t size;                  /* bytes after the block record */
} vorn_bush_block_t;

/* A tree: the reference count of all its nodes and their texts, the
 * parsed text (one reference) and the newest block, with the free room in
 * it from top to end. It lies at the start of its first block. */
typedef struct vorn_bush_tree {
    int64_t rc;
    const char *src;
    vorn_bush_block_t *block;
    char *top;
    char *end;
} vorn_bush_tree_t;

/* Where a parse stood in its tree: the newest block and its top. */
typedef struct {
    vorn_bush_block_t *block;
    char *top;
} vorn_bush_mark_t;

/* Blocks grow from VORN_BUSH_BLOCK bytes, doubling up to
 * VORN_BUSH_BLOCK_MOST: a small tree takes little room, and a large one
 * few blocks. A freed block of one of those sizes waits, one per size, for
 * the next parse, which then allocates nothing: programs parse one text
 * after another. The sanitized build frees them, so that a read of a
 * dropped node is still caught. */
#define VORN_BUSH_BLOCK ((size_t)1024)
#define VORN_BUSH_SIZES 11
#define VORN_BUSH_BLOCK_MOST (VORN_BUSH_BLOCK << (VORN_BUSH_SIZES - 1))
#if defined(__SANITIZE_ADDRESS__)
#define VORN_BUSH_KEEP 0
#else
#define VORN_BUSH_KEEP 1
#endif
static vorn_bush_block_t *vorn_bush_spare[VORN_BUSH_SIZES];

/* The spare slot of a block of size bytes, or -1 for a size not kept. */
static inline int vorn_bush_size_class(size_t size) {
    int c = 0;
    size_t s = VORN_BUSH_BLOCK;
    while (c < VORN_BUSH_SIZES && s < size) {
        s *= 2;
        c++;
    }
    return c < VORN_BUSH_SIZES && s == size ? c : -1;
}

static inline void vorn_bush_block_free(vorn_bush_block_t *k) {
    int c = VORN_BUSH_KEEP ? vorn_bush_size_class(k->size) : -1;
    if (c >= 0 && vorn_bush_spare[c] == NULL) {
        vorn_bush_spare[c] = k;
        return;
    }
    free(k);
}

/* A block with at least need bytes after its record, at least size. */
static inline vorn_bush_block_t *vorn_bush_block_new(size_t size, size_t need) {
    vorn_bush_block_t *k;
    int c;
    if (size < need) {
        size = need;
    }
    c = vorn_bush_size_class(size);
    if (c >= 0 && vorn_bush_spare[c] != NULL) {
        k = vorn_bush_spare[c];
        vorn_bush_spare[c] = NULL;
        return k;
    }
    if (size > SIZE_MAX / 2) {
        vorn_panic("out of memory");
    }
    k = (vorn_bush_block_t *)malloc(sizeof *k + size);
    if (k == NULL) {
        vorn_panic("out of memory");
    }
    k->size = size;
    return k;
}

/* The bytes a record of n bytes takes in a block: whole 16-byte units, so
 * every node and its header stay aligned. */
static inline size_t vorn_bush_round(size_t n) {
    return (n + 15) & ~(size_t)15;
}

/* A new tree over src (one reference taken), with one owner. */
static inline vorn_bush_tree_t *vorn_bush_tree_new(const char *src) {
    vorn_bush_block_t *k = vorn_bush_block_new(VORN_BUSH_BLOCK, 0);
    vorn_bush_tree_t *t = (vorn_bush_tree_t *)(void *)(k + 1);
    k->prev = NULL;
    t->rc = 1;
    t->src = src;
    vorn_retain(src);
    t->block = k;
    t->top = (char *)(void *)(k + 1) + vorn_bush_round(sizeof *t);
    t->end = (char *)(void *)(k + 1) + k->size;
    return t;
}

/* Frees the tree: its reference to the parsed text and every block, the
 * nodes and their texts with them. */
static inline void vorn_bush_tree_free(vorn_bush_tree_t *t) {
    vorn_bush_block_t *k = t->block;
    vorn_release(t->src);
    while (k != NULL) {
        vorn_bush_block_t *prev = k->prev;
        vorn_bush_block_free(k);
        k = prev;
    }
}

/* Makes room for a record of n bytes (rounded) in a new block, twice the
 * size of the newest. */
static inline void vorn_bush_tree_grow(vorn_bush_tree_t *t, size_t n) {
    size_t size = t->block->size < VORN_BUSH_BLOCK_MOST ? 2 * t->block->size : t->block->size;
    vorn_bush_block_t *k = vorn_bush_block_new(size, n);
    k->prev = t->block;
    t->block = k;
    t->top = (char *)(void *)(k + 1);
    t->end = t->top + k->size;
}

/* Where the parse stands in the tree, for vorn_bush_undo. */
static inline __attribute__((always_inline)) void vorn_bush_mark(const vorn_bush_tree_t *t, vorn_bush_mark_t *m) {
    m->block = t->block;
    m->top = t->top;
}

/* Gives back every node made since the mark: an alternative that failed
 * made them, and nothing holds them. */
static inline void vorn_bush_undo(vorn_bush_tree_t *t, const vorn_bush_mark_t *m) {
    while (t->block != m->block) {
        vorn_bush_block_t *k = t->block;
        t->block = k->prev;
        vorn_bush_block_free(k);
    }
    t->top = m->top;
    t->end = (char *)(void *)(t->block + 1) + t->block->size;
}

/* The tree of a node, or of a node's text: the text's header follows the
 * pointer to its tree. */
static inline vorn_bush_tree_t *vorn_bush_tree_of(const void *p) {
    if (VORN_HDR(p)->kind == VORN_KIND_BUSH) {
        return ((const vorn_bush_t *)p)->tree;
    }
    return *(vorn_bush_tree_t *const *)(const void *)((const char *)VORN_HDR(p) - sizeof(vorn_bush_tree_t *));
}

/* vorn_retain and vorn_release of a node (VORN_IN_TREE) count on its tree. */
static inline void vorn_bush_hold(const void *p) {
    vorn_bush_tree_of(p)->rc++;
}

static inline void vorn_bush_let_go(const void *p) {
    vorn_bush_tree_t *t = vorn_bush_tree_of(p);
    if (--t->rc == 0) {
        vorn_bush_tree_free(t);
    }
}

/* No node reaches the drop table: its tree counts for it. */
static inline void vorn_drop_bush(void *p) {
    vorn_bush_let_go(p);
}

/* A node of tree t for the bytes [start, end) of the parsed text, with the
 * ncaps children in caps. */
static inline __attribute__((always_inline)) vorn_bush_t *vorn_bush_new(vorn_bush_tree_t *t, const char *name,
                                                                         int64_t start, int64_t end,
                                                                         vorn_bush_t **caps, int64_t ncaps) {
    size_t slots = ncaps > 0 ? (size_t)ncaps : 0;
    size_t n;
    size_t i;
    vorn_obj_t *h;
    vorn_bush_t *b;
    if (slots > (SIZE_MAX / 4) / sizeof(vorn_bush_t *)) {
        vorn_panic("out of memory");
    }
    n = (sizeof(vorn_obj_t) + sizeof(vorn_bush_t) + slots * sizeof(vorn_bush_t *) + 15) & ~(size_t)15;
    if ((size_t)(t->end - t->top) < n) {
        vorn_bush_tree_grow(t, n);
    }
    h = (vorn_obj_t *)(void *)t->top;
    t->top += n;
    h->rc = 1;
    h->kind = VORN_KIND_BUSH;
    h->flags = VORN_IMMORTAL | VORN_IN_TREE;
    h->count = 0;
    b = (vorn_bush_t *)(void *)(h + 1);
    b->name = name;
    b->at = t->src + start;
    b->len = end - start;
    b->tree = t;
    b->text = NULL;
    b->ncaps = ncaps;
    for (i = 0; i < slots; i++) {
        b->caps[i] = caps[i];
    }
    return b;
}

/* Makes b a node of tree t named nm from start, with room for slots
 * children (a constant): a production function makes its node first and
 * writes its children, its end and their count into it as it matches.
 * When the production fails, the node is given back with what the
 * alternative around made. */
#define VORN_BUSH_START(b, t, nm, start, slots)                                                             \
    do {                                                                                                    \
        vorn_bush_tree_t *vorn_bt = (t);                                                                    \
        size_t vorn_bn = (sizeof(vorn_obj_t) + sizeof(vorn_bush_t) + (slots) * sizeof(vorn_bush_t *) + 15) & \
                         ~(size_t)15;                                                                       \
        vorn_obj_t *vorn_bh;                                                                                \
        if ((size_t)(vorn_bt->end - vorn_bt->top) < vorn_bn) {                                              \
            vorn_bush_tree_grow(vorn_bt, vorn_bn);                                                          \
        }                                                                                                   \
        vorn_bh = (vorn_obj_t *)(void *)vorn_bt->top;                                                       \
        vorn_bt->top += vorn_bn;                                                                            \
        vorn_bh->rc = 1;                                                                                    \
        vorn_bh->kind = VORN_KIND_BUSH;                                                                     \
        vorn_bh->flags = VORN_IMMORTAL | VORN_IN_TREE;                                                      \
        vorn_bh->count = 0;                                                                                 \
        (b) = (vorn_bush_t *)(void *)(vorn_bh + 1);                                                         \
        (b)->name = (nm);                                                                                   \
        (b)->at = vorn_bt->src + (start);                                                                   \
        (b)->tree = vorn_bt;                                                                                \
        (b)->text = NULL;                                                                                   \
    } while (0)

/* The node's text, made on first use and kept with the node (borrowed). It
 * lies in the tree as the nodes do, a Str counted by the tree (immortal to
 * every holder, so none changes it in place). */
static inline const char *vorn_bush_text(vorn_bush_t *b) {
    if (b->text == NULL) {
        vorn_bush_tree_t *t = b->tree;
        size_t n;
        char *r;
        vorn_obj_t *h;
        if ((uint64_t)b->len > SIZE_MAX / 4) {
            vorn_panic("out of memory");
        }
        n = (2 * sizeof(vorn_bush_tree_t *) + sizeof(vorn_obj_t) + (size_t)b->len + 1 + 15) & ~(size_t)15;
        if ((size_t)(t->end - t->top) < n) {
            vorn_bush_tree_grow(t, n);
        }
        r = t->top;
        t->top += n;
        *(vorn_bush_tree_t **)(void *)(r + sizeof(vorn_bush_tree_t *)) = t;
        h = (vorn_obj_t *)(void *)(r + 2 * sizeof(vorn_bush_tree_t *));
        h->rc = 1;
        h->kind = VORN_KIND_STR;
        h->flags = VORN_IMMORTAL | VORN_IN_TREE;
        h->count = b->len;
        memcpy(h + 1, b->at, (size_t)b->len);
        ((char *)(h + 1))[b->len] = '\0';
        b->text = (const char *)(h + 1);
    }
    return b->text;
}

/* Two trees are equal when their names, texts and, production by
 * production, the lists of their children are: the k-th child named N of
 * one equals the k-th child named N of the other. */
static inline int vorn_bush_eq(const vorn_bush_t *a, const vorn_bush_t *b) {
    int64_t i, j, k, seen;
    if (a == b) {
        return 1;
    }
    if (a == NULL || b == NULL || a->ncaps != b->ncaps || a->len != b->len || strcmp(a->name, b->name) != 0 ||
        memcmp(a->at, b->at, (size_t)a->len) != 0) {
        return 0;
    }
    for (i = 0; i < a->ncaps; i++) {
        k = 0;
        for (j = 0; j < i; j++) {
            k += strcmp(a->caps[j]->name, a->caps[i]->name) == 0;
        }
        seen = 0;
        for (j = 0; j < b->ncaps; j++) {
            if (strcmp(b->caps[j]->name, a->caps[i]->name) == 0 && seen++ == k) {
                break;
            }
        }
        if (j == b->ncaps || !vorn_bush_eq(a->caps[i], b->caps[j])) {
            return 0;
        }
    }
    return 1;
}

/* Nesting of production calls: the interpreter's limit on nested
 * productions, and a bound on the stack the calls may take, so that a deep
 * parse ends with a panic rather than a crash. The main thread's stack
 * grows on demand up to its soft limit, which the first parse raises to
 * VORN_PEG_STACK (the hard limit allowing): the kernel keeps at least that
 * much room below the stack, and the interpreter's depth then fits. */
#define VORN_PEG_MAX_DEPTH 100000
#define VORN_PEG_STACK ((rlim_t)120 << 20)
static int64_t vorn_peg_depth = 0;
static uintptr_t vorn_peg_stack_base = 0;
static uintptr_t vorn_peg_stack_room = 0;

/* Half the soft stack limit, raised first where it can be; 4 MiB when the
 * limit is unknown or unlimited. */
static inline uintptr_t vorn_peg_room(void) {
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) {
        return (uintptr_t)1 << 22;
    }
    if (rl.rlim_cur < VORN_PEG_STACK && (rl.rlim_max == RLIM_INFINITY || rl.rlim_max > rl.rlim_cur)) {
        rl.rlim_cur = rl.rlim_max != RLIM_INFINITY && rl.rlim_max < VORN_PEG_STACK ? rl.rlim_max : VORN_PEG_STACK;
        if (setrlimit(RLIMIT_STACK, &rl) != 0 || getrlimit(RLIMIT_STACK, &rl) != 0) {
            return (uintptr_t)1 << 22;
        }
    }
    return (uintptr_t)(rl.rlim_cur / 2);
}

/* The slow side of VORN_PEG_ENTER, which every production function opens
 * with: a check that passed only by wrapping (a frame above the base) goes
 * on. vorn_peg_parse sets the base and the room. */
static inline void vorn_peg_deep(const char *here) {
    uintptr_t at = (uintptr_t)here;
    if (vorn_peg_depth > VORN_PEG_MAX_DEPTH) {
        vorn_panic("grammar depth limit exceeded (100000 nested productions)");
    }
    if (vorn_peg_stack_base > at && vorn_peg_stack_base - at > vorn_peg_stack_room) {
        vorn_panic("grammar depth limit exceeded (stack exhausted)");
    }
}

#define VORN_PEG_ENTER()                                                                            \
    do {                                                                                            \
        char vorn_peg_here;                                                                         \
        if (++vorn_peg_depth > VORN_PEG_MAX_DEPTH ||                                                \
            vorn_peg_stack_base - (uintptr_t)&vorn_peg_here > vorn_peg_stack_room) {                \
            vorn_peg_deep(&vorn_peg_here);                                                          \
        }                                                                                           \
    } while (0)

/* The first child of b made by production name, or NULL. The names are
 * the program's literals, mostly one pointer per name, and a first byte
 * tells most other names apart. */
static inline __attribute__((always_inline)) vorn_bush_t *vorn_bush_cap(vorn_bush_t *b, const char *name) {
    int64_t i;
    for (i = 0; i < b->ncaps; i++) {
        const char *n = b->caps[i]->name;
        if (n == name || (n[0] == name[0] && strcmp(n, name) == 0)) {
            return b->caps[i];
        }
    }
    return NULL;
}

/* The text a parse reads, as every production function is given it, and
 * the tree its nodes go to. */
typedef struct {
    const char *s;
    int64_t len;
    vorn_bush_tree_t *tree;
} vorn_peg_in_t;

/* A production function: the end of its match at pos, with *out set to
 * its node, or -1. */
typedef int64_t (*vorn_peg_fn_t)(const vorn_peg_in_t *in, int64_t pos, vorn_bush_t **out);

/* The tree of top matching the whole of s, a new reference, or NULL. The
 * tree holds a reference to s. */
static uint64_t vorn_peg_parses = 0; /* parses begun, so atoms know a new subject */

static inline vorn_bush_t *vorn_peg_parse(vorn_peg_fn_t top, const char *s) {
    vorn_peg_in_t in;
    vorn_bush_t *root = NULL;
    int64_t end;
    char here;
    if (vorn_peg_depth == 0) {
        if (vorn_peg_stack_room == 0) {
            vorn_peg_stack_room = vorn_peg_room();
        }
        vorn_peg_stack_base = (uintptr_t)&here;
    }
    vorn_peg_parses++;
    in.s = s;
    in.len = (int64_t)strlen(s);
    in.tree = vorn_bush_tree_new(s);
    end = top(&in, 0, &root);
    if (end < 0 || end != in.len) {
        vorn_bush_tree_free(in.tree);
        return NULL;
    }
    return root;
}

/* A grammar's regex atom: one static per atom in the production functions.
 * On its first use (vorn_peg_regex, after the regex runtime) the pattern is
 * compiled and a machine made for it; both are kept, on a list the exit
 * handler frees, until the program ends, so each match is one attempt on a
 * ready machine. */
typedef struct vorn_peg_atom {
    const char *pattern;
    struct vorn_regex_program *prog;
    void *machine; /* a vorn_regex_machine_t */
    struct vorn_peg_atom *next;
    int start_mode;               /* where a match can begin: a VORN_RE_START_* */
    unsigned char start_ok[256];  /* for VORN_RE_START_BYTES, by first byte */
    uint64_t parse;               /* the parse whose subject the machine has learnt about */
} vorn_peg_atom_t;

/* One item of an atom matched byte by byte: a set of ASCII bytes (a bit
 * per byte) taken at least min and at most max times (max -1: unbounded). */
typedef struct {
    uint32_t set[4];
    int64_t min, max;
} vorn_peg_item_t;

/* The end of the atom's match at pos, or -1, for an atom the back end
 * found to be a sequence of one-character items where no item after a
 * repeated one shares a byte with it: taking each run greedily is then the
 * only way to match, so no attempt is ever given back. The sets hold the
 * ASCII bytes only: at any other byte the answer is -2, and the atom's
 * regex decides (vorn_peg_regex, from pos). */
static inline __attribute__((always_inline)) int64_t vorn_peg_items(const vorn_peg_item_t *items, int64_t n,
                                                                    const vorn_peg_in_t *in, int64_t pos) {
    const unsigned char *s = (const unsigned char *)in->s;
    int64_t p = pos, i;
    for (i = 0; i < n; i++) {
        int64_t k = 0;
        while ((items[i].max < 0 || k < items[i].max) && p < in->len) {
            unsigned c = s[p];
            if (c >= 0x80) {
                return -2;
            }
            if (!((items[i].set[c >> 5] >> (c & 31)) & 1)) {
                break;
            }
            p++;
            k++;
        }
        if (k < items[i].min) {
            return p < in->len && s[p] >= 0x80 ? -2 : -1;
        }
    }
    return p;
}

/* The end of the n bytes of lit matched at pos, or -1. */
static inline __attribute__((always_inline)) int64_t vorn_peg_lit(const vorn_peg_in_t *in, int64_t pos,
                                                                  const char *lit, int64_t n) {
    return n <= in->len - pos && memcmp(in->s + pos, lit, (size_t)n) == 0 ? pos + n : -1;
}

/* The bytes a grammar skips as white space between items: space, tab,
 * line feed, form feed and carriage return (not vertical tab). */
static const unsigned char vorn_peg_space[256] = {
    ['\t'] = 1, ['\n'] = 1, ['\f'] = 1, ['\r'] = 1, [' '] = 1,
};

static inline __attribute__((always_inline)) int64_t vorn_peg_ws(const vorn_peg_in_t *in, int64_t pos) {
    const unsigned char *s = (const unsigned char *)in->s;
    while (vorn_peg_space[s[pos]]) {
        pos++;
    }
    return pos;
}

/* vorn_peg_items for an atom of one item, its ASCII bytes in the table in
 * (128 entries). */
static inline __attribute__((always_inline)) int64_t vorn_peg_run(const unsigned char *set, int64_t min, int64_t max,
                                                                  const vorn_peg_in_t *in, int64_t pos) {
    const unsigned char *s = (const unsigned char *)in->s;
    int64_t p = pos;
    int64_t end = max < 0 || max > in->len - pos ? in->len : pos + max;
    while (p < end && s[p] < 0x80 && set[s[p]]) {
        p++;
    }
    if (p < end && s[p] >= 0x80) {
        return -2;
    }
    if (p - pos < min) {
        return p < in->len && s[p] >= 0x80 ? -2 : -1;
    }
    return p;
}
