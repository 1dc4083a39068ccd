/* Runs a command and prints "seconds peak_kb exit_code user_s system_s" on
   standard error: wall-clock time, maximum resident set, exit code, and the
   processor time the command used in user and kernel mode (all its threads),
   so time per core shows how much of the run was spread over more than one.
   A small static program, so the child it forks starts from a tiny memory
   image and its maximum resident set is the command's own. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) < 0) return 2;
    clock_gettime(CLOCK_MONOTONIC, &b);
    double seconds = (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    fprintf(stderr, "%.6f %ld %d %.6f %.6f\n", seconds, usage.ru_maxrss, code, Seconds(usage.ru_utime),
            Seconds(usage.ru_stime));
    return 0;
}
