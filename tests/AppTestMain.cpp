// The desktop program's test main: Qt's offscreen platform stands in for a display, so
// the suite runs (and lists its tests) without one.
#include "PictureDlg.h"
#include "xml/XmlDocument.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    if (!tessera::XmlStartup()) return 1;
    // The build lists the tests; Qt is left out of that, as its start warns where no
    // session has set XDG_RUNTIME_DIR (root on a console, a container).
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    QApplication application(argc, argv);
    // The window's handlers return once their run has ended, so that a test sees its
    // outcome at once; the tests of runs that go on meanwhile say otherwise.
    CPictureDlg::SetWaitForRuns(true);
    return RUN_ALL_TESTS();
}
