#pragma once

#include <QApplication>
#include <QtTest>

#include <string>
#include <vector>

namespace tsukikage::test {

// The program's arguments with "-platform offscreen:configfile=..." added: a
// one-screen configuration of 1920 x 1080 at 96 dpi. The arguments live as
// long as this object.
class ScreenArguments {
public:
    ScreenArguments(int argc, char** argv);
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
