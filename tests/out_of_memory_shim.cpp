// A preloaded library (LD_PRELOAD) that makes the C library's allocation
// functions, and the system calls the program's files go through, fail on
// request as they do when memory runs out, for the runs of the real binary
// in memory_e2e_test. operator new of libstdc++ allocates through malloc, so
// every allocation of the program passes here.
//
// It counts and fails only what happens once main has been entered (it wraps
// __libc_start_main and arms in the main it hands on), so what the dynamic
// loader and the static initialisers of the libraries need is never failed,
// and a run cannot pass for want of arming. Environment:
//   FAIL_ALLOCATION=N          allocation N (from 1) fails;
//   FAIL_ALLOCATIONS_FROM=N    allocation N and every later one fail;
//   ALLOCATION_REPORT=path     at exit, "<allocations> <failed>\n" is written
//                              there: the number of allocations asked for
//                              since main was entered, and how many failed;
//   FAIL_CALL=name[:N]         every call of stat, fstat, open, read, write or writev
//                              (the one named), or call N of it alone (from
//                              1), fails, as the kernel fails them when it
//                              has no memory left;
//   FAIL_CALL_WITH=EAGAIN      such a call fails with EAGAIN instead, as a
//                              file system of its own may answer.
// A failed allocation returns a null pointer with errno ENOMEM (or ENOMEM
// from posix_memalign), as the C library does when memory runs out; a failed
// call returns -1 with errno ENOMEM.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

bool g_armed = false;
unsigned long long g_count = 0;   // allocations since arming
unsigned long long g_failed = 0;  // of which failed
unsigned long long g_first = 0;   // the first allocation to fail; 0: none
bool g_from_then_on = false;
const char* g_report = nullptr;
char g_failing_call[16] = "";
unsigned long long g_failing_call_number = 0;  // 0: every call
int g_call_error = ENOMEM;                      // the errno of a failed call
unsigned long long g_calls = 0;                // of the call named, since arming

unsigned long long Number(const char* text) {
  unsigned long long n = 0;
  for (; text != nullptr && *text >= '0' && *text <= '9'; ++text) n = n * 10 + (*text - '0');
  return n;
}

// Counts one allocation; true when it is to fail.
bool Fails() {
  if (!g_armed) return false;
  ++g_count;
  const bool fail = g_first != 0 && (g_count == g_first || (g_from_then_on && g_count > g_first));
  if (fail) {
    ++g_failed;
    errno = ENOMEM;
  }
  return fail;
}

bool CallFails(const char* name) {
  if (!g_armed || strcmp(name, g_failing_call) != 0) return false;
  ++g_calls;
  if (g_failing_call_number != 0 && g_calls != g_failing_call_number) return false;
  errno = g_call_error;
  return true;
}

// The C library's own function of that name, found at its first use.
template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
using Open = int (*)(const char*, int, ...);
using Write = ssize_t (*)(int, const void*, size_t);
Open RealOpen() {
  static const Open real = Real<Open>("open");
  return real;
}
Write RealWrite() {
  static const Write real = Real<Write>("write");
  return real;
}

using Main = int (*)(int, char**, char**);
Main g_main = nullptr;

int ArmedMain(int argc, char** argv, char** envp) {
  g_armed = true;
  return g_main(argc, argv, envp);
}

// Writes the counts without allocating.
void WriteNumber(int fd, unsigned long long n, char end) {
  char text[24];
  int i = sizeof text;
  text[--i] = end;
  do {
    text[--i] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  if (RealWrite()(fd, text + i, sizeof text - i) < 0) return;
}

__attribute__((destructor)) void Report() {
  if (g_report == nullptr) return;
  const int fd = RealOpen()(g_report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteNumber(fd, g_count, ' ');
  WriteNumber(fd, g_failed, '\n');
  close(fd);
}

}  // namespace

extern "C" {

using StartMain = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);

int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
  if (const char* once = getenv("FAIL_ALLOCATION")) g_first = Number(once);
  if (const char* from = getenv("FAIL_ALLOCATIONS_FROM")) {
    g_first = Number(from);
    g_from_then_on = true;
  }
  g_report = getenv("ALLOCATION_REPORT");
  if (const char* call = getenv("FAIL_CALL")) {
    const size_t length = strcspn(call, ":");
    if (length < sizeof g_failing_call) memcpy(g_failing_call, call, length);
    if (call[length] == ':') g_failing_call_number = Number(call + length + 1);
  }
  if (const char* error = getenv("FAIL_CALL_WITH")) {
    if (strcmp(error, "EAGAIN") == 0) g_call_error = EAGAIN;
  }
  g_main = main;
  const StartMain start = reinterpret_cast<StartMain>(dlsym(RTLD_NEXT, "__libc_start_main"));
  return start(ArmedMain, argc, argv, init, fini, rtld_fini, stack_end);
}

void* malloc(size_t size) { return Fails() ? nullptr : __libc_malloc(size); }

void* calloc(size_t count, size_t size) { return Fails() ? nullptr : __libc_calloc(count, size); }

void* realloc(void* block, size_t size) {
  // realloc(p, 0) frees: not an allocation.
  if (block != nullptr && size == 0) return __libc_realloc(block, size);
  return Fails() ? nullptr : __libc_realloc(block, size);
}

void* reallocarray(void* block, size_t count, size_t size) {
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, bytes);
}

void* memalign(size_t alignment, size_t size) {
  return Fails() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** block, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  const int saved = errno;
  void* p = memalign(alignment, size);
  if (p == nullptr) {
    errno = saved;
    return ENOMEM;
  }
  *block = p;
  return 0;
}

void* valloc(size_t size) { return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size); }

int stat(const char* __restrict path, struct stat* __restrict info) noexcept {
  using Stat = int (*)(const char*, struct stat*);
  static const Stat real = Real<Stat>("stat");
  return CallFails("stat") ? -1 : real(path, info);
}

int fstat(int fd, struct stat* info) noexcept {
  using Fstat = int (*)(int, struct stat*);
  static const Fstat real = Real<Fstat>("fstat");
  return CallFails("fstat") ? -1 : real(fd, info);
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  return CallFails("open") ? -1 : RealOpen()(path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t size) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const Read real = Real<Read>("read");
  return CallFails("read") ? -1 : real(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  return CallFails("write") ? -1 : RealWrite()(fd, buffer, size);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  using Writev = ssize_t (*)(int, const struct iovec*, int);
  static const Writev real = Real<Writev>("writev");
  return CallFails("writev") ? -1 : real(fd, parts, count);
}

}  // extern "C"
