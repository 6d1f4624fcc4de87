#pragma once

#include <string>
#include <string_view>

namespace tsukikage::server {

// The organiser's console (server/admin/console/): its page, script and style,
// built into the program (ConsoleFiles.cpp is written at build time by
// EmbedFiles.cmake), so the console works from the build tree, from an
// installation and without any network.
struct ConsoleFile {
    std::string_view name; // "index.html"
    std::string_view contentType;
    std::string_view content;
};

// The file a path of the admin port names ("/" is index.html), or nullptr.
const ConsoleFile* FindConsoleFile(const std::string& path);

} // namespace tsukikage::server
