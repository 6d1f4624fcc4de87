#pragma once

#include <QString>

namespace tsukikage::test {

// Prepares an installation folder the way a group's organiser does: the
// state file written by tsukikage-prepare-state, and the folders for card
// pictures and readings. Returns the state file's path, or "" on failure.
QString PrepareInstallation(const QString& folder, const QString& serverRoot, const QString& groupId);

// Path of a program built next to the tests (e.g. "tsukikage-prepare-state").
QString BuiltProgram(const QString& name);

} // namespace tsukikage::test

// A main() for GUI tests that need a 1920 x 1080 screen at 96 dpi.
#define TSUKIKAGE_TEST_MAIN_1080(TestObject)                                                                 \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        tsukikage::test::UseScreen1920x1080();                                                               \
        QApplication app(argc, argv);                                                                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject test;                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&test, argc, argv);                                                              \
    }

namespace tsukikage::test {
// Points the offscreen platform at a one-screen configuration of 1920 x 1080;
// returns the configuration file, which may go once the application exists.
QString UseScreen1920x1080();
} // namespace tsukikage::test
