/*
 * Runs every registered test, or exits with 1 when XmlStartup fails.
 */
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!tessera::XmlStartup()) return 1;
    return RUN_ALL_TESTS();
}
