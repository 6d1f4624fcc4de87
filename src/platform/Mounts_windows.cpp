#include "platform/Mounts.h"

#include <windows.h>

namespace tsukikage {

namespace {

std::string DriveTypeName(UINT type)
{
    switch (type) {
    case DRIVE_CDROM:
        return "cdrom";
    case DRIVE_FIXED:
        return "fixed";
    case DRIVE_REMOVABLE:
        return "removable";
    case DRIVE_REMOTE:
        return "remote";
    case DRIVE_RAMDISK:
        return "ramdisk";
    default:
        return "unknown";
    }
}

} // namespace

// Every drive letter, as "D:" with the drive's type. A folder's drive is the
// one its path starts with, so IsOnCdRom asks GetDriveTypeW of the folder's
// drive root.
std::vector<Mount> SystemMounts::List() const
{
    std::vector<Mount> mounts;
    const DWORD letters = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(letters & (1u << i)))
            continue;
        const wchar_t root[] = { static_cast<wchar_t>(L'A' + i), L':', L'\\', 0 };
        const char drive[] = { static_cast<char>('A' + i), ':', 0 };
        mounts.push_back({ drive, DriveTypeName(GetDriveTypeW(root)), std::string(drive) + "\\" });
    }
    return mounts;
}

} // namespace tsukikage
