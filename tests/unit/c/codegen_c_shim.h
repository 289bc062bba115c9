/* codegen_c_shim.h: the back end's C runtime texts (the prelude, the regex
 * twin, the match helpers, the show texts, in a generated program's order) behind a few
 * extern functions, so that C++ tests and benchmarks can run them beside the
 * host's own text and regex facilities. Every Str these give is a counted
 * object the caller hands back to crt_release. */
#ifndef VORN_CODEGEN_C_SHIM_H
#define VORN_CODEGEN_C_SHIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void crt_release(const char *s);
const char *crt_upper(const char *s);
const char *crt_lower(const char *s);
const char *crt_trim(const char *s);
const char *crt_float_str(double v);
const char *crt_escape(const char *s);
/* The quoted form of s, as Map keys are printed. */
const char *crt_quote(const char *s);
/* The printed text of a Map[Str, Float] of n entries. */
const char *crt_show_float_map(const char *const *keys, const double *vals, int64_t n);
/* Whether the twin compiles pattern (the replace engines panic otherwise). */
int crt_compiles(const char *pattern);
/* vorn_regex_replace_engine; names has nsubs entries or is NULL. */
const char *crt_replace(const char *subject, const char *pattern, int nsubs, const char *tmpl,
                        const char *const *names);

/* vorn_join over n texts. */
const char *crt_join(const char *const *a, int64_t n, const char *sep);
/* The stable sort permutations of n keys, counted arrays handed back to
 * crt_release_array. */
int64_t *crt_order_int(const int64_t *keys, int64_t n);
int64_t *crt_order_float(const double *keys, int64_t n);
int64_t *crt_order_str(const char *const *keys, int64_t n);
void crt_release_array(const void *p);

#ifdef __cplusplus
}
#endif

#endif
