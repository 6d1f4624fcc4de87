# The client's tests on Windows, cross-built and run under Wine
# (tests/windows/wine-run): the same test programs as on Linux, each talking
# to its scripted server (cpp-httplib built for Windows) on 127.0.0.1 inside
# the Wine process. The server's tests and those that need Linux's own tools
# (namespaces, PulseAudio, the packages) stay on Linux. Included by
# tests/CMakeLists.txt after the support library. The programs on a test
# screen of their own use Qt's offscreen platform (their command line names
# it); the others Qt's Windows platform on Wine's X11 driver: the tests run
# in Xvfb (scripts/test-windows).
set(WINDOWS_TESTS
  test_codec
  test_statefile
  test_fetch
  test_startup
  test_match
  test_wait
  test_leadingnumber
  test_timeservice
  test_schedule
  test_startstatus
  test_registration
  test_results
  test_record
  test_messagewindow
  test_infoscreens
  test_screens
  test_artwork
  test_accessibility
)

# Test functions that need what Wine does not give here, with why (see the
# README's Windows section): they run on Linux, and wait for a real Windows.
#   test_wait soundCommands: plays a local sound file to its end; Wine's
#   Media Foundation plays no file on this machine ("Failed to load source").
set(wine_lacks_test_wait soundCommands)

# Paths the test programs are built with, as Wine sees them: the Linux root
# is drive Z:.
set(wine_binary_dir "Z:${CMAKE_BINARY_DIR}")
set(wine_source_dir "Z:${CMAKE_SOURCE_DIR}")
set_property(TARGET tsukikage_testsupport PROPERTY COMPILE_DEFINITIONS
  TSUKIKAGE_BINARY_DIR="${wine_binary_dir}")

# The IPA fonts in one folder: Qt's offscreen platform on Windows reads its
# fonts from QT_QPA_FONTDIR.
set(font_dir ${CMAKE_BINARY_DIR}/fonts)
file(MAKE_DIRECTORY ${font_dir})
foreach(font ipafont-gothic/ipag.ttf ipafont-gothic/ipagp.ttf ipafont-mincho/ipam.ttf ipafont-mincho/ipamp.ttf)
  if(EXISTS /usr/share/fonts/opentype/${font})
    file(COPY /usr/share/fonts/opentype/${font} DESTINATION ${font_dir})
  endif()
endforeach()

set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
string(REPLACE "/" "\\" WINE_DLL_PATH "Z:${TSUKIKAGE_WINDOWS_PREFIX}/bin")
set(WINE_FONT_DIR "Z:${font_dir}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(wine_run ${CMAKE_BINARY_DIR}/wine-run)

# The prefix is made once, before any test: two Wine processes starting on a
# prefix that does not exist yet would both make it.
add_test(NAME wine_prefix COMMAND ${wine_run} --init)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)

foreach(name ${WINDOWS_TESTS})
  add_executable(${name} ${name}.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE tsukikage_testsupport)
  target_compile_definitions(${name} PRIVATE
    TSUKIKAGE_BINARY_DIR="${wine_binary_dir}"
    TSUKIKAGE_SOURCE_DIR="${wine_source_dir}")
  set(except "")
  if(DEFINED wine_lacks_${name})
    string(REPLACE ";" "," lacks "${wine_lacks_${name}}")
    set(except --except ${lacks})
  endif()
  add_test(NAME ${name} COMMAND ${wine_run} --qtest ${except} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED wine
    TIMEOUT 600)
endforeach()
# The preparer the tests make installations with.
foreach(name ${WINDOWS_TESTS})
  add_dependencies(${name} tsukikage-prepare-state)
endforeach()
