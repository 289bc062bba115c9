/* vorn_regex_test_prelude.h: what a generated program's C prelude provides
 * to the regex twin's texts, for building them on their own in tests. Include
 * it, then the Unicode tables, the matcher and the parser-and-compiler texts,
 * in that order, into one translation unit. */
#ifndef VORN_REGEX_TEST_PRELUDE_H
#define VORN_REGEX_TEST_PRELUDE_H
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#endif
