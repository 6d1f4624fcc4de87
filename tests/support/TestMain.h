#pragma once

#include <QApplication>
#include <QtTest>

#include <optional>
#include <string>
#include <vector>

namespace tsukikage::test {

// One screen of the offscreen platform: its size in device pixels and the
// desktop's scale factor (the size in logical pixels is size / scale).
struct TestScreen {
    QSize size { 1920, 1080 };
    double scale = 1.0;
};

// The screen TSUKIKAGE_TEST_SCREEN names: "1366x768", or "3840x2160@2" for a
// screen scaled to 200 %. 1920 x 1080 at 1 when it is not set; nullopt when
// it cannot be read.
std::optional<TestScreen> ScreenFromEnvironment();

// The program's arguments with "-platform offscreen:configfile=..." added: a
// one-screen configuration at 96 dpi, 1920 x 1080 unless another screen is
// given. A scale other than 1 is set as QT_SCALE_FACTOR, so this must come
// before the application. The arguments live as long as this object.
class ScreenArguments {
public:
    ScreenArguments(int argc, char** argv, const TestScreen& screen = {});
    int& argc() { return argc_; }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
    int argc_ = 0;
};

} // namespace tsukikage::test

// A main() for GUI tests that need a 1920 x 1080 screen at 96 dpi.
#define TSUKIKAGE_TEST_MAIN_1080(TestObject)                                                                 \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        tsukikage::test::ScreenArguments arguments(argc, argv);                                              \
        QApplication app(arguments.argc(), arguments.argv());                                                \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject test;                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&test, arguments.argc(), arguments.argv());                                      \
    }

// A main() for GUI tests on the screen TSUKIKAGE_TEST_SCREEN names (see
// ScreenFromEnvironment), at 96 dpi.
#define TSUKIKAGE_TEST_MAIN_SCREEN(TestObject)                                                               \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        const std::optional<tsukikage::test::TestScreen> screen = tsukikage::test::ScreenFromEnvironment();  \
        if (!screen) {                                                                                       \
            qCritical("TSUKIKAGE_TEST_SCREEN is not WIDTHxHEIGHT or WIDTHxHEIGHT@SCALE");                    \
            return 2;                                                                                        \
        }                                                                                                    \
        tsukikage::test::ScreenArguments arguments(argc, argv, *screen);                                     \
        QApplication app(arguments.argc(), arguments.argv());                                                \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject test;                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&test, arguments.argc(), arguments.argv());                                      \
    }
