#pragma once

// A file system that runs out of space, for the tests of storage that
// fails: a small tmpfs (root only) and a file that fills it.

#include <QDir>
#include <QString>

#include <sys/mount.h>

#include <cstdio>
#include <string>

namespace tsukikage::test {

// A small tmpfs mounted for one test (root only), unmounted at its end.
class SmallTmpfs {
public:
    SmallTmpfs(const QString& path, const char* size)
        : path_(path.toStdString())
    {
        mounted_ = QDir().mkpath(path) && ::mount("tmpfs", path_.c_str(), "tmpfs", 0, size) == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool RemountReadOnly(const char* size)
    {
        return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, size) == 0;
    }

private:
    std::string path_;
    bool mounted_ = false;
};

// Writes until the file system has no byte left.
inline void FillUp(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size()) { }
    while (std::fwrite("x", 1, 1, file) == 1) { }
    std::fclose(file);
}

} // namespace tsukikage::test
