// A small file system of the test's own: a tmpfs mounted in a directory of the test's, where
// the test runs as root, and unmounted when it ends. A test that cannot have one skips with the
// reason; a real disk is never filled.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace rt::testsupport {

class SmallFileSystem {
public:
    // size as mount takes it: "4m", "64k".
    SmallFileSystem(const std::string& dir, const char* size) : dir_(dir + "/small-fs") {
        if (geteuid() != 0) {
            why_ = "a small file system needs root to mount a tmpfs";
            return;
        }
        if (::mkdir(dir_.c_str(), 0755) != 0 && errno != EEXIST) {
            why_ = std::string("mkdir: ") + std::strerror(errno);
            return;
        }
        const std::string options = std::string("size=") + size + ",mode=0777";
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        ::rmdir(dir_.c_str());
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return dir_; }
    uint64_t freeBytes() const {
        struct statvfs s {};
        if (::statvfs(dir_.c_str(), &s) != 0) return 0;
        return uint64_t{s.f_bavail} * s.f_frsize;
    }
    uint64_t sizeBytes() const {
        struct statvfs s {};
        if (::statvfs(dir_.c_str(), &s) != 0) return 0;
        return uint64_t{s.f_blocks} * s.f_frsize;
    }

private:
    std::string dir_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace rt::testsupport
