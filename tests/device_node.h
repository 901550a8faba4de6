// A device node made in a test's own folder, for the tests of a path that
// must never be read or written: no test names a system file, so a fault
// costs the test its node and never the machine its /dev/zero.
#ifndef ZECAM_TESTS_DEVICE_NODE_H
#define ZECAM_TESTS_DEVICE_NODE_H

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>

namespace zecam::test {

// The numbers of the zero device: a node of them reads as zeros for ever.
inline dev_t ZeroDeviceNumber() { return makedev(1, 5); }

// Makes a character device node at `path` answering like /dev/zero; false
// where the process may not (mknod needs root), and the test then skips.
inline bool MakeZeroDeviceNode(const std::string& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, ZeroDeviceNumber()) == 0;
}

constexpr const char* kNoDeviceNode = "a device node cannot be made here (mknod needs root)";

// Whether `path` itself (a link not followed) is still that node.
inline bool IsZeroDeviceNode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == ZeroDeviceNumber();
}

}  // namespace zecam::test

#endif  // ZECAM_TESTS_DEVICE_NODE_H
