/* regex_twin_shim.h: the regex twin's texts behind a few extern functions,
 * so that C++ tests and fuzz targets can run the C engine beside the C++ one.
 * The texts define everything static; regex_twin_shim.c includes them into
 * one C translation unit and forwards to them. */
#ifndef VORN_REGEX_TWIN_SHIM_H
#define VORN_REGEX_TWIN_SHIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ctwin_program ctwin_program; /* a vorn_regex_program_t */

typedef struct {
    int ok;
    int32_t pos;
    char msg[160];
    ctwin_program *prog;
} ctwin_compiled;

typedef struct {
    int32_t matched;
    int32_t span_count;
    int32_t spans[64][2];
} ctwin_match;

ctwin_compiled ctwin_compile(const char *pattern);
/* parts i: patterns[i] when not NULL (a spliced regex), else texts[i]. */
ctwin_compiled ctwin_compile_spliced(const char *const *texts, const char *const *patterns, int32_t count);
void ctwin_free(ctwin_program *prog);
ctwin_match ctwin_find(const ctwin_program *prog, const char *s, int32_t start);
/* ctwin_find over the first len bytes of s, without measuring it again. */
ctwin_match ctwin_find_len(const ctwin_program *prog, const char *s, int32_t len, int32_t start);
/* ctwin_find_len for a find-all loop that reads group 0 only: the start of
 * the match, with its end in *end, or -1 when there is none. The record
 * stays inside the shim, as a generated program's loop keeps its own. */
int32_t ctwin_find_whole(const ctwin_program *prog, const char *s, int32_t len, int32_t start, int32_t *end);
ctwin_match ctwin_find_anchored(const ctwin_program *prog, const char *s, int32_t start);
int32_t ctwin_next_start(const char *s, int32_t len, int32_t pos);
/* The program flattened into out (at most cap entries): version, num_cap,
 * the instructions (8 fields each), the classes (negated, count, ranges), the
 * looks (4 fields each) and the sub-programs, each list after its count.
 * Gives the number of entries the whole encoding needs. */
int32_t ctwin_encode(const ctwin_program *prog, int32_t *out, int32_t cap);

#ifdef __cplusplus
}
#endif

#endif
