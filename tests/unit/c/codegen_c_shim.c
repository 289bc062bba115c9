/* The back end's C runtime texts compiled as C99 in a generated program's
 * order and reached through extern functions (codegen_c_shim.h); linked
 * into the differential tests and the runtime benchmarks. */
#include "codegen_c_shim.h"

#include "codegen/c/vorn_prelude.c"
#include "regex/c/vorn_unicode_tables.c"
#include "regex/c/vorn_regex.c"
#include "regex/c/vorn_regex_compile.c"
#include "codegen/c/vorn_match_helpers.c"
#include "codegen/c/vorn_show.c"

/* Passes each call on to one runtime function and returns its result as it is, apart from the map
   printer, which first builds a map, and the compile check, which keeps only a flag. Both release
   functions end in the same vorn_release. */
void crt_release(const char *s) {
    vorn_release(s);
}

const char *crt_upper(const char *s) {
    return vorn_upper(s);
}

const char *crt_lower(const char *s) {
    return vorn_lower(s);
}

const char *crt_trim(const char *s) {
    return vorn_trim(s);
}

const char *crt_float_str(double v) {
    return vorn_float_str(v);
}

const char *crt_quote(const char *s) {
    return vorn_quote(s);
}

/* The map is a stack record that borrows the caller's two arrays, so nothing of it needs
   releasing. Going through uintptr_t drops the const that the fields of vorn_map_t do not have. */
const char *crt_show_float_map(const char *const *keys, const double *vals, int64_t n) {
    vorn_map_t m;
    m.keys = (const char **)(uintptr_t)keys;
    m.vals = (void *)(uintptr_t)vals;
    m.len = n;
    return vorn_show("MF", &m);
}

const char *crt_escape(const char *s) {
    return vorn_regex_escape_literal(s);
}

/* The result is held by value, so ok can still be read after the program is freed. */
int crt_compiles(const char *pattern) {
    vorn_regex_compile_result_t cr = vorn_regex_compile(pattern);
    vorn_regex_program_free(cr.prog);
    return cr.ok;
}

const char *crt_replace(const char *subject, const char *pattern, int nsubs, const char *tmpl,
                        const char *const *names) {
    return vorn_regex_replace_engine(subject, pattern, nsubs, tmpl, names);
}

const char *crt_join(const char *const *a, int64_t n, const char *sep) {
    return vorn_join(a, n, sep);
}

int64_t *crt_order_int(const int64_t *keys, int64_t n) {
    return vorn_order_int(keys, n);
}

int64_t *crt_order_float(const double *keys, int64_t n) {
    return vorn_order_float(keys, n);
}

int64_t *crt_order_str(const char *const *keys, int64_t n) {
    return vorn_order_str(keys, n);
}

void crt_release_array(const void *p) {
    vorn_release(p);
}
