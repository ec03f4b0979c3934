/*
 * Loads the library named by its argument with dlopen and unloads it with
 * dlclose, and writes on stdout, one "name value" line each, what that
 * did: the threads before, after loading and after closing, each file
 * descriptor that loading left open ("fd <n> <target>"), each file opened
 * through the open family while the library loaded or closed ("open
 * <path>"), the status of dlclose and whether the library stayed mapped.
 * The open family is interposed here, so the calls counted are those of
 * the library and its dependencies (the loader's own opens are not).
 */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_FDS 1024

/* Nonzero only around dlopen and dlclose in main. The probe's own opens, such as the fopen in
   still_mapped, pass through the same wrappers and must not be counted. */
static int counting;
/* Sums the loading and the closing; main does not reset it between the two. */
static int open_calls;

static void note_open(const char *path)
{
    if (!counting)
        return;
    open_calls++;
    printf("open %s\n", path != NULL ? path : "(null)");
}

/* RTLD_NEXT searches the objects after the one holding this code, so a wrapper reaches the C
   library's function instead of calling itself without end. A missing symbol aborts, since the
   wrapper then has nothing to forward to. */
static void *next_symbol(const char *name)
{
    void *symbol = dlsym(RTLD_NEXT, name);
    if (symbol == NULL) {
        fprintf(stderr, "load_probe: no %s\n", name);
        abort();
    }
    return symbol;
}

static int needs_mode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

#define MODE_ARG(flags, mode)                                                                      \
    do {                                                                                           \
        if (needs_mode(flags)) {                                                                   \
            va_list args;                                                                          \
            va_start(args, flags);                                                                 \
            mode = va_arg(args, int);                                                              \
            va_end(args);                                                                          \
        }                                                                                          \
    } while (0)

/* Notes the path before forwarding, so an open that fails is counted too. The real function
   ignores mode when the flags do not call for it. */
int open(const char *path, int flags, ...)
{
    int mode = 0;
    MODE_ARG(flags, mode);
    note_open(path);
    return ((int (*)(const char *, int, ...))next_symbol("open"))(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    int mode = 0;
    MODE_ARG(flags, mode);
    note_open(path);
    return ((int (*)(const char *, int, ...))next_symbol("open64"))(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    int mode = 0;
    MODE_ARG(flags, mode);
    note_open(path);
    return ((int (*)(int, const char *, int, ...))next_symbol("openat"))(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    int mode = 0;
    MODE_ARG(flags, mode);
    note_open(path);
    return ((int (*)(int, const char *, int, ...))next_symbol("openat64"))(dir, path, flags, mode);
}

/* glibc's fortified headers can turn an open without a mode into a call to this entry point, so a
   library built with them could bypass the open wrapper above. */
int __open_2(const char *path, int flags);
int __open_2(const char *path, int flags)
{
    note_open(path);
    return ((int (*)(const char *, int))next_symbol("__open_2"))(path, flags);
}

int __open64_2(const char *path, int flags);
int __open64_2(const char *path, int flags)
{
    note_open(path);
    return ((int (*)(const char *, int))next_symbol("__open64_2"))(path, flags);
}

int __openat_2(int dir, const char *path, int flags);
int __openat_2(int dir, const char *path, int flags)
{
    note_open(path);
    return ((int (*)(int, const char *, int))next_symbol("__openat_2"))(dir, path, flags);
}

int creat(const char *path, mode_t mode)
{
    note_open(path);
    return ((int (*)(const char *, mode_t))next_symbol("creat"))(path, mode);
}

FILE *fopen(const char *path, const char *mode)
{
    note_open(path);
    return ((FILE * (*)(const char *, const char *)) next_symbol("fopen"))(path, mode);
}

FILE *fopen64(const char *path, const char *mode)
{
    note_open(path);
    return ((FILE * (*)(const char *, const char *)) next_symbol("fopen64"))(path, mode);
}

/* The entries of a /proc folder, its own descriptor left out; the number
 * of entries, with their numbers in `numbers` when given. */
static int list(const char *folder, int *numbers)
{
    DIR *dir = opendir(folder);
    if (dir == NULL) {
        perror(folder);
        exit(1);
    }
    int n = 0;
    for (struct dirent *e; (e = readdir(dir)) != NULL;) {
        if (e->d_name[0] == '.' || atoi(e->d_name) == dirfd(dir))
            continue;
        /* Entries beyond MAX_FDS are still counted but not stored, so the result can be larger
           than the filled part of the array. */
        if (numbers != NULL && n < MAX_FDS)
            numbers[n] = atoi(e->d_name);
        n++;
    }
    closedir(dir);
    return n;
}

static int threads(void)
{
    return list("/proc/self/task", NULL);
}

static int contains(const int *numbers, int n, int value)
{
    for (int i = 0; i < n; i++)
        if (numbers[i] == value)
            return 1;
    return 0;
}

/* Compares only the last path component, because maps shows resolved absolute paths while the
   argument may be relative: "build/libx.so" is searched as "libx.so". Returns 1 or 0, or -1 when
   maps cannot be read. */
static int still_mapped(const char *path)
{
    const char *name = strrchr(path, '/');
    name = name != NULL ? name + 1 : path;
    FILE *maps = fopen("/proc/self/maps", "r");
    if (maps == NULL)
        return -1;
    char line[4096];
    int mapped = 0;
    while (fgets(line, sizeof line, maps) != NULL)
        if (strstr(line, name) != NULL)
            mapped = 1;
    fclose(maps);
    return mapped;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: load_probe <library>\n");
        return 2;
    }
    static int fds_before[MAX_FDS], fds_after[MAX_FDS];
    /* Unbuffered, so lines already written survive a crash during loading and keep their order
       with stderr when both go to one pipe. */
    setvbuf(stdout, NULL, _IONBF, 0);
    int n_before = list("/proc/self/fd", fds_before);
    printf("threads_before %d\n", threads());

    counting = 1;
    /* RTLD_NOW resolves all function symbols here, so an undefined one fails the load instead of a
       later call. */
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    counting = 0;
    if (library == NULL) {
        fprintf(stderr, "load_probe: %s\n", dlerror());
        return 1;
    }
    printf("threads_loaded %d\n", threads());
    int n_after = list("/proc/self/fd", fds_after);
    int left_open = 0;
    /* Descriptors are matched by number against the list taken before loading. One that was opened
       and closed again during loading does not appear here, only as an "open" line. */
    for (int i = 0; i < n_after && i < MAX_FDS; i++) {
        if (contains(fds_before, n_before, fds_after[i]))
            continue;
        char link[64], target[512] = "?";
        snprintf(link, sizeof link, "/proc/self/fd/%d", fds_after[i]);
        /* readlink does not terminate its result, hence the byte kept free for the '\0'. If it
           fails, the target stays "?". */
        ssize_t len = readlink(link, target, sizeof target - 1);
        if (len >= 0)
            target[len] = '\0';
        printf("fd %d %s\n", fds_after[i], target);
        left_open++;
    }
    printf("fds_left_open %d\n", left_open);

    counting = 1;
    /* A failing dlclose is reported as a value and does not change the exit status, so the lines
       after it are still written. */
    int closed = dlclose(library);
    counting = 0;
    printf("dlclose %d\n", closed);
    printf("threads_closed %d\n", threads());
    printf("open_calls %d\n", open_calls);
    printf("mapped_after_close %d\n", still_mapped(argv[1]));
    return 0;
}
