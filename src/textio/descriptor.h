// Writing whole lines to a descriptor, and waiting on one that the parent
// process left non-blocking. A descriptor's flags belong to its file
// description, which is shared with the parent and its other children, so
// they are not changed: a read or write that finds it not ready waits here
// instead, and only then, so that an ordinary descriptor costs nothing more.
// Nothing here allocates: the fatal stop writes its line through it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

// True when a read, write or open failed with `error` only because it would
// have had to wait.
inline bool WouldWait(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// After a read or write of `fd` failed with `error`: waits until `fd` is
// ready for `events` (POLLIN or POLLOUT), or will never be (POLLERR, POLLHUP:
// the repeated read or write then gives the end of the stream or the
// failure), and returns true, so that the call is made again. Returns false,
// with errno telling why, when there is nothing to wait for: any other error,
// a descriptor that is not non-blocking, a regular file (poll always finds
// one ready, so a file system's own EAGAIN would be retried for ever), a
// descriptor that poll finds invalid, or a failed wait.
inline bool AwaitReady(int fd, int error, short events) {
  if (!WouldWait(error)) {
    errno = error;
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  struct stat info;
  if (flags == -1 || (flags & O_NONBLOCK) == 0 || fstat(fd, &info) != 0 || S_ISREG(info.st_mode)) {
    errno = error;
    return false;
  }
  pollfd entry{fd, events, 0};
  for (;;) {
    const int n = poll(&entry, 1, -1);
    if (n > 0) {
      if ((entry.revents & POLLNVAL) == 0) return true;
      errno = EBADF;
      return false;
    }
    if (n < 0 && errno != EINTR) return false;
  }
}

// Writes the parts to the descriptor in order, going on after a partial
// write, an interruption or a wait for room. Returns false on a failed write
// (a full disk, the file size limit, a reader that has gone), with errno
// telling why; `parts` is used up on the way.
inline bool WriteAll(int fd, iovec* parts, int count) {
  while (count > 0 && parts->iov_len == 0) {
    ++parts;
    --count;
  }
  while (count > 0) {
    const ssize_t n = writev(fd, parts, count);
    if (n < 0) {
      const int error = errno;
      if (error == EINTR || AwaitReady(fd, error, POLLOUT)) continue;
      return false;
    }
    if (n == 0) {
      // Not a write of nothing (empty parts are skipped): the bytes went
      // nowhere.
      errno = EIO;
      return false;
    }
    std::size_t done = static_cast<std::size_t>(n);
    while (count > 0 && done >= parts->iov_len) {
      done -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
  return true;
}
