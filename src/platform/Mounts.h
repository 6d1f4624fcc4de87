#pragma once

#include <QString>

#include <string>
#include <vector>

namespace tsukikage {

struct Mount {
    std::string mountPoint; // where it is mounted, e.g. "/media/cdrom0"
    std::string fileSystem; // e.g. "iso9660", "ext4"
    std::string source; // e.g. "/dev/sr0"
};

// The drives (mounted file systems) the computer has.
class Mounts {
public:
    virtual ~Mounts() = default;
    virtual std::vector<Mount> List() const = 0;
};

// Reads /proc/self/mountinfo.
class ProcMounts final : public Mounts {
public:
    std::vector<Mount> List() const override;
};

// Parses the text of a mountinfo file (see proc(5)).
std::vector<Mount> ParseMountInfo(const std::string& text);

// True when the folder lies on a CD-ROM: the mount that holds it is an
// iso9660 or udf file system or an optical drive (/dev/sr*).
bool IsOnCdRom(const QString& folder, const std::vector<Mount>& mounts);

} // namespace tsukikage
