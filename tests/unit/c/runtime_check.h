/* runtime_check.h: the checks shared by the C drivers of the back end's
 * runtime texts. Include it after the prelude (it releases counted Strs);
 * the driver defines _POSIX_C_SOURCE before any include, for fork and pipes.
 * A panic ends the process, so code that panics runs in a child whose exit
 * status and output are compared. */
#ifndef VORN_RUNTIME_CHECK_H
#define VORN_RUNTIME_CHECK_H

#include <sys/types.h>
#include <sys/wait.h>

static int passed;
static int failed;

static void check(int ok, const char *what, const char *file, int line) {
    if (ok) {
        passed++;
    } else {
        failed++;
        fprintf(stderr, "%s:%d: failed: %s\n", file, line, what);
    }
}

#define CHECK(cond) check((cond), #cond, __FILE__, __LINE__)

/* got equals want with a matching header count; got is released. */
static void check_str(const char *got, const char *want, const char *file, int line) {
    int ok = strcmp(got, want) == 0 && VORN_HDR(got)->count == (int64_t)strlen(want);
    check(ok, want, file, line);
    if (!ok) {
        fprintf(stderr, "  got \"%s\" (count %lld), want \"%s\"\n", got, (long long)VORN_HDR(got)->count, want);
    }
    vorn_release(got);
}

#define CHECK_STR(got, want) check_str((got), (want), __FILE__, __LINE__)

/* What a child printed and how it ended. */
typedef struct {
    char out[256];
    char err[256];
    int status; /* exit status, or -1 when it did not exit normally */
} child_result_t;

static void read_all(int fd, char *buf, size_t cap) {
    size_t n = 0;
    ssize_t k;
    while (n + 1 < cap && (k = read(fd, buf + n, cap - 1 - n)) > 0) {
        n += (size_t)k;
    }
    buf[n] = '\0';
}

/* Runs fn(arg) in a child with standard output and error on pipes. */
static child_result_t run_child(void (*fn)(const void *), const void *arg) {
    child_result_t r;
    int out[2];
    int err[2];
    int status;
    pid_t pid;
    memset(&r, 0, sizeof r);
    fflush(NULL);
    if (pipe(out) != 0 || pipe(err) != 0 || (pid = fork()) < 0) {
        perror("run_child");
        exit(2);
    }
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        fn(arg);
        fflush(NULL);
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    read_all(out[0], r.out, sizeof r.out);
    read_all(err[0], r.err, sizeof r.err);
    close(out[0]);
    close(err[0]);
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

/* fn(arg) panics with msg: "panic: msg" on standard error, nothing on
 * standard output, exit status 1. */
static void check_panics(void (*fn)(const void *), const void *arg, const char *msg, const char *file, int line) {
    char want[256];
    child_result_t r = run_child(fn, arg);
    int ok;
    snprintf(want, sizeof want, "panic: %s\n", msg);
    ok = r.status == 1 && strcmp(r.err, want) == 0 && r.out[0] == '\0';
    check(ok, msg, file, line);
    if (!ok) {
        fprintf(stderr, "  status %d, stderr \"%s\", stdout \"%s\"\n", r.status, r.err, r.out);
    }
}

#define CHECK_PANICS(fn, arg, msg) check_panics((fn), (arg), (msg), __FILE__, __LINE__)

static int report(const char *name) {
    printf("%s: %d passed, %d failed\n", name, passed, failed);
    return failed == 0 ? 0 : 1;
}

#endif
