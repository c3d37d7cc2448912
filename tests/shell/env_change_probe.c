// Preloaded into the launcher by a window test (LD_PRELOAD): appends to the
// file named by QV_ENV_PROBE_LOG, in order, every call that changes the
// environment and every thread a process starts, each as one line
// "PID PROGRAM EVENT NAME THREADS" with the number of threads running at that
// moment, so the test can tell whether the environment changed once a second
// thread existed. Every process that inherits the preload writes too; the
// test picks the launcher's lines by process id.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int thread_count(void) {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  int count = 0;
  for (struct dirent* entry; (entry = readdir(tasks));)
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

static void record(const char* event, const char* name, size_t name_length) {
  const char* path = getenv("QV_ENV_PROBE_LOG");
  char program[4096];
  const ssize_t program_length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (!path || program_length <= 0) return;
  program[program_length] = '\0';
  const char* slash = strrchr(program, '/');
  char line[512];
  const int length = snprintf(line, sizeof line, "%d %s %s %.*s %d\n", (int)getpid(), slash ? slash + 1 : program,
                              event, (int)name_length, name ? name : "-", thread_count());
  if (length <= 0 || (size_t)length >= sizeof line) return;
  const int log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) return;
  (void)!write(log, line, (size_t)length);
  close(log);
}

static void* next(const char* symbol) { return dlsym(RTLD_NEXT, symbol); }

int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite || !getenv(name)) record("setenv", name, strlen(name));
  return ((int (*)(const char*, const char*, int))next("setenv"))(name, value, overwrite);
}

int unsetenv(const char* name) {
  if (getenv(name)) record("unsetenv", name, strlen(name));
  return ((int (*)(const char*))next("unsetenv"))(name);
}

int putenv(char* entry) {
  const char* equals = strchr(entry, '=');
  record("putenv", entry, equals ? (size_t)(equals - entry) : strlen(entry));
  return ((int (*)(char*))next("putenv"))(entry);
}

int clearenv(void) {
  record("clearenv", NULL, 1);
  return ((int (*)(void))next("clearenv"))();
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  record("thread", NULL, 1);
  return ((int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))next("pthread_create"))(
      thread, attributes, start, argument);
}
