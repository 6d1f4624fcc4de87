/*
 * Reads /proc/self/mountinfo whole and parses it; a file that cannot be opened yields no mounts.
 */
#include "platform/Mounts.h"

#include <fstream>
#include <sstream>

namespace tsukikage {

std::vector<Mount> SystemMounts::List() const
{
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return ParseMountInfo(text.str());
}

} // namespace tsukikage
