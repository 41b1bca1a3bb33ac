/* The outside compiler as the mccomp_output harness plays it: it writes
 * err.txt of the folder KIT_FUZZ_MCCOMP_DIR names to its standard error and
 * out.txt to its standard output, and exits with the number in its file
 * status. A small program of its own, without the sanitizers, so that a
 * run costs one start of a process. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void copy(const char* dir, const char* name, int to)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        if (write(to, buf, (size_t)n) != n)
            break;
    close(fd);
}

int main(void)
{
    const char* dir = getenv("KIT_FUZZ_MCCOMP_DIR");
    if (!dir)
        return 99;
    copy(dir, "err.txt", 2);
    copy(dir, "out.txt", 1);
    char path[4096];
    snprintf(path, sizeof path, "%s/status", dir);
    FILE* f = fopen(path, "r");
    int status = 99;
    if (f) {
        if (fscanf(f, "%d", &status) != 1)
            status = 99;
        fclose(f);
    }
    return status;
}
