#pragma once

#include <QString>

#include <string>
#include <vector>

namespace tsukikage {

struct Mount {
    std::string mountPoint; // where it is mounted, e.g. "/media/cdrom0"; on Windows the drive, "D:"
    std::string fileSystem; // e.g. "iso9660", "ext4"; on Windows the drive's type, e.g. "cdrom", "fixed"
    std::string source; // e.g. "/dev/sr0"; on Windows the drive's root, "D:\\"
};

// The drives (mounted file systems) the computer has.
class Mounts {
public:
    virtual ~Mounts() = default;
    virtual std::vector<Mount> List() const = 0;
};

// The computer's own: /proc/self/mountinfo on Linux; on Windows its drive
// letters with their drive types (GetDriveTypeW).
class SystemMounts final : public Mounts {
public:
    std::vector<Mount> List() const override;
};

// Parses the text of a mountinfo file (see proc(5)).
std::vector<Mount> ParseMountInfo(const std::string& text);

// True when the folder lies on a CD-ROM: the mount that holds it is an
// iso9660 or udf file system or an optical drive (/dev/sr*, or a Windows
// drive of the type "cdrom").
bool IsOnCdRom(const QString& folder, const std::vector<Mount>& mounts);

} // namespace tsukikage
