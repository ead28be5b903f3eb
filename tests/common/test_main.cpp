// One main for every test program: a QApplication on the offscreen platform,
// so table models, widgets and local event loops work in any test.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // An empty proxy setting means the system's proxy: tests start without
    // one, and a test that wants a proxy sets the variable itself.
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                          "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
        qunsetenv(v);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
