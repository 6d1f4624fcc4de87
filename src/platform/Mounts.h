#pragma once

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

} // namespace tsukikage
