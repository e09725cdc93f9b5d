// Document paths resolve as the kernel resolves them, with the document's own name kept.
#include "fs/DocumentPath.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using tessera::ResolveDocumentPath;
using tessera::test::TempFolder;

namespace {

TEST(ResolveDocumentPath, ResolvesTheFolderAndKeepsTheLastName) {
    TempFolder dir;
    const std::string root = fs::canonical(dir.path()).string();
    fs::create_directories(root + "/real/inner");
    fs::create_directory(root + "/other");
    fs::create_directory_symlink(root + "/real/inner", root + "/other/lnk");
    fs::create_symlink(root + "/real/inner", root + "/other/whole");
    const fs::path cwd = fs::current_path();
    fs::current_path(root + "/other");
    struct Case {
        std::string path, expected;
    };
    const Case cases[] = {
        {"lnk/../d.xml", root + "/real/d.xml"},              // ".." leaves the link's target
        {root + "/other/lnk/../d.xml", root + "/real/d.xml"},
        {"d.xml", root + "/other/d.xml"},                    // relative to the working directory
        {"./lnk/d.xml", root + "/real/inner/d.xml"},
        {"whole", root + "/other/whole"},                    // a link as the document stays a link
        {"lnk/..", root + "/real"},                          // a folder is resolved whole
        {"missing/../d.xml", root + "/other/missing/../d.xml"},  // not tidied as text
        {"/d.xml", "/d.xml"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveDocumentPath(c.path), c.expected) << c.path;
    fs::current_path(cwd);
}

}  // namespace
