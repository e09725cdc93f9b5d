// Which pictures a selection takes by name: glob patterns over names with "/" and "\" as
// folder separators, --only and --exclude together.
#include "commands/PictureNames.h"
#include "tessera/tessera.h"

#include <gtest/gtest.h>

using namespace tessera;

namespace {

TEST(PictureSelection, PatternsMatchNamesAsDocumented) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        // A pattern without a separator matches any one folder or file name.
        {"*.png", "a.png", true},
        {"*.png", "photos/a.png", true},
        {"*.png", "photos\\2020\\a.png", true},
        {"*.png", "a.jpg", false},
        {"*.png", "a.png.bak", false},
        {"photos", "photos/a.png", true},
        {"photos", "more/photos/a.png", true},
        {"photos", "photosets/a.png", false},
        {"?.png", "a.png", true},
        {"?.png", "ab.png", false},
        {"[ab].png", "b.png", true},
        {"[ab].png", "c.png", false},
        {".*", ".hidden.png", true},
        // A pattern with a separator matches the whole name or a leading part ending at one.
        {"photos/*", "photos/a.png", true},
        {"photos/*", "photos/2020/a.png", true},
        {"photos/*", "more/photos/a.png", false},
        {"photos/*.png", "photos/2020/a.png", false},
        {"photos/*/*.png", "photos/2020/a.png", true},
        {"*/a.png", "photos/a.png", true},
        {"*/a.png", "a.png", false},
        {"*/a.png", "x/y/a.png", false},
        // * and ? never cross a separator, written either way.
        {"photos*png", "photos/a.png", false},
        {"photos?a.png", "photos/a.png", false},
        {"photos?a.png", "photos\\a.png", false},
        {"photos\\*.png", "photos/a.png", true},
        {"photos/*.png", "photos\\a.png", true},
        {"photos\\a.png", "photos\\a.png", true},
        // No escapes: a backslash is a separator, never a quote.
        {"\\*.png", "/x.png", true},
        {"/abs/*.png", "/abs/x.png", true},
        {"", "a.png", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " on " << c.name;
}

TEST(PictureSelection, OnlyAndExcludeCombine) {
    const struct {
        Selection selection;
        const char* name;
        bool selected;
    } cases[] = {
        {{}, "anything.png", true},
        {{{"*.png"}, {}}, "a.png", true},
        {{{"*.png"}, {}}, "a.jpg", false},
        {{{"*.png", "*.jpg"}, {}}, "a.jpg", true},  // any --only
        {{{}, {"thumbs"}}, "thumbs/a.png", false},
        {{{}, {"thumbs"}}, "photos/a.png", true},
        {{{"*.png"}, {"thumbs", "*-old.png"}}, "a-old.png", false},  // any --exclude
        {{{"*.png"}, {"thumbs", "*-old.png"}}, "photos/a.png", true},
        {{{"photos/*"}, {"*.png"}}, "photos/a.png", false},  // --exclude wins
        {{{"photos/*"}, {"*.png"}}, "photos/a.jpg", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Selects(c.selection, c.name), c.selected) << c.name;
        EXPECT_EQ(PictureChoice{c.selection}.takes(c.name), c.selected) << c.name;
    }
}

}  // namespace
