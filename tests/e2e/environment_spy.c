/* Loaded into the program with LD_PRELOAD by the environment test. Adding a variable to the
 * environment may move the whole table of variables, and another thread reading a variable at that
 * moment (fontconfig, a GL driver, libdbus: every library reads some) reads freed memory. The spy
 * writes the name of every variable added while the process has more than one thread, with the
 * number of threads, to the file named by TAMBLE_ENVIRONMENT_SPY_LOG. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int threads(void)
{
    DIR *tasks = opendir("/proc/self/task");
    int count = 0;
    if (!tasks)
        return -1;
    for (struct dirent *entry; (entry = readdir(tasks));)
        count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}

static void note_addition(const char *name, size_t length)
{
    char key[256];
    if (length >= sizeof key)
        length = sizeof key - 1;
    memcpy(key, name, length);
    key[length] = '\0';
    if (getenv(key))
        return; /* replaced in place: the table stays where it is */
    const int running = threads();
    if (running == 1)
        return;
    const char *path = getenv("TAMBLE_ENVIRONMENT_SPY_LOG");
    const int out = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    if (out < 0)
        return;
    char line[400];
    const int size = snprintf(line, sizeof line, "%s added with %d threads running (process %d)\n", key, running,
                              (int)getpid());
    if (size > 0)
        (void)!write(out, line, (size_t)size < sizeof line ? (size_t)size : sizeof line - 1);
    close(out);
}

int setenv(const char *name, const char *value, int overwrite)
{
    static int (*real)(const char *, const char *, int);
    if (!real)
        real = (int (*)(const char *, const char *, int))dlsym(RTLD_NEXT, "setenv");
    if (name)
        note_addition(name, strlen(name));
    return real(name, value, overwrite);
}

int putenv(char *assignment)
{
    static int (*real)(char *);
    if (!real)
        real = (int (*)(char *))dlsym(RTLD_NEXT, "putenv");
    const char *equals = assignment ? strchr(assignment, '=') : NULL;
    if (equals)
        note_addition(assignment, (size_t)(equals - assignment));
    return real(assignment);
}
