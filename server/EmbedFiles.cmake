# Writes a C++ source that holds files as byte arrays: the console's page,
# script and style go into the program, so it needs no files beside it.
#   cmake -DOUTPUT=ConsoleFiles.cpp -DFILES="a.html|b.js" -P EmbedFiles.cmake
# The source defines tsukikage::server::FindConsoleFile (server/admin/ConsoleFiles.h).
set(text "// Written by server/EmbedFiles.cmake from server/admin/console/: do not edit.\n")
string(APPEND text "#include \"server/admin/ConsoleFiles.h\"\n\n#include <iterator>\n\nnamespace tsukikage::server {\n\nnamespace {\n\n")
string(REPLACE "|" ";" FILES "${FILES}")
set(table "")
set(index 0)
foreach(file ${FILES})
  get_filename_component(name ${file} NAME)
  get_filename_component(extension ${file} LAST_EXT)
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".svg")
    set(type "image/svg+xml")
  else()
    message(FATAL_ERROR "EmbedFiles: no content type for ${name}")
  endif()
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
  string(APPEND text "const char kFile${index}[] = {\n${bytes}0 };\n\n")
  string(APPEND table "    { \"${name}\", \"${type}\", std::string_view(kFile${index}, ${size}) },\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND text "const ConsoleFile kFiles[] = {\n${table}};\n\n} // namespace\n\n")
string(APPEND text [=[
const ConsoleFile* FindConsoleFile(const std::string& path)
{
    const std::string_view name = path == "/" ? std::string_view("index.html") : std::string_view(path).substr(1);
    if (path.empty() || path[0] != '/')
        return nullptr;
    for (const ConsoleFile& file : kFiles) {
        if (file.name == name)
            return &file;
    }
    return nullptr;
}

} // namespace tsukikage::server
]=])
# Only a changed source is written: an unchanged one does not rebuild.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
