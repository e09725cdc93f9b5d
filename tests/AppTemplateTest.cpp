// Dialog templates turned into widgets: dialog units, geometry, texts, styles, tab order.
#include "AboutDlg.h"
#include "DialogTemplates.h"
#include "DialogUnits.h"
#include "PictureDlg.h"
#include "Resource.h"
#include "StatusLine.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace res = tessera::res;

namespace {

// Halves go away from zero on both sides, so 376.5 gives 377 and -0.5 gives -1. A zero denominator
// yields 0 here, where the Windows function of the same name returns -1.
TEST(DialogUnits, MulDivRoundsHalfAwayFromZero) {
    struct Case {
        int value, numerator, denominator, expected;
    };
    const Case cases[] = {
        {251, 6, 4, 377},  // 376.5
        {74, 13, 8, 120},  // 120.25
        {5, 7, 4, 9},      // 8.75
        {1, 1, 2, 1},      // 0.5
        {-1, 1, 2, -1},    // -0.5
        {3, 1, 4, 1},      // 0.75
        {1, 1, 4, 0},      // 0.25
        {7, 5, 0, 0},      // no denominator
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.value, c.numerator, c.denominator), c.expected)
            << c.value << " * " << c.numerator << " / " << c.denominator;
}

// Horizontal values are scaled by cx / 4 and vertical ones by cy / 8, each rounded on its own.
TEST(DialogUnits, MapsQuartersOfTheWidthAndEighthsOfTheHeight) {
    // 221 * 6 / 4 = 331.5 gives 332, and the width 23 * 6 / 4 = 34.5 gives 35. Mapping the right
    // edge instead (244 units, 366 pixels) would leave a width of 34, so the width has to be
    // scaled by itself.
    EXPECT_EQ(MapDialogRect(QRect(221, 7, 23, 14), {6, 13}), QRect(332, 11, 35, 23));
    EXPECT_EQ(MapDialogRect(QRect(0, 0, 251, 74), {7, 16}), QRect(0, 0, 439, 148));
}

TEST(DialogUnits, BaseUnitsAreTheAverageLetterWidthAndTheFontHeight) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(8);
    const QFontMetrics metrics(font);
    int sum = 0;
    // Adding 32 turns an ASCII capital into its small letter, so the sum covers 52 advances.
    for (char c = 'A'; c <= 'Z'; ++c) sum += metrics.horizontalAdvance(QChar(c)) + metrics.horizontalAdvance(QChar(c + 32));
    const DialogBaseUnits base = BaseUnitsOf(font);
    // The tolerance lets cx be the mean rounded to a whole number; the 1e-9 keeps a mean that lies
    // exactly on a half from failing through floating point error.
    EXPECT_NEAR(base.cx, sum / 52.0, 0.5 + 1e-9);
    EXPECT_EQ(base.cy, metrics.height());
}

// What a control is expected to be in a dialog that is constructed but has not run InitDialog. The
// text is compared for push buttons alone; the status line's is checked after the loop.
struct ControlCase {
    int id;
    const char* text;
    bool enabled;
    bool tabStop;
};

TEST(MainDialogTemplate, ControlsStandWhereTheTemplatePutsThem) {
    CPictureDlg dlg(nullptr);
    const DialogBaseUnits base = dlg.BaseUnits();
    // With a base unit of zero every mapped rectangle would collapse, and the comparisons below
    // would prove nothing about the layout.
    ASSERT_GT(base.cx, 0);
    ASSERT_GT(base.cy, 0);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("tessera"));
    EXPECT_EQ(dlg.size(), MapDialogRect(QRect(0, 0, 251, 74), base).size());
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize()) << "the dialog has a fixed size";
    for (const res::ControlTemplate& c : res::kMainDialog.controls) {
        // Controls without an id of their own share IDC_STATIC, so a lookup by it could not tell
        // them apart; the "Status:" label is found by its text in the next test.
        if (c.id == IDC_STATIC) continue;
        QWidget* w = dlg.GetDlgItem(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_EQ(w->geometry(), MapDialogRect(QRect(c.x, c.y, c.cx, c.cy), base)) << c.id;
    }
}

TEST(MainDialogTemplate, ControlsHaveTheirTextsKindsAndStates) {
    CPictureDlg dlg(nullptr);
    const ControlCase cases[] = {
        {IDC_STATUS, "started.", true, false},
        {IDC_EMBED, "&Embed pictures to XML file", false, true},
        {IDC_EXTRACT, "E&xtract pictures from XML file", false, true},
        {IDC_LOAD, "&Load", true, true},
        {IDC_PATH, "", true, true},
    };
    for (const ControlCase& c : cases) {
        QWidget* w = dlg.GetDlgItem(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_EQ(w->isEnabled(), c.enabled) << c.id;
        // A tab stop shows as StrongFocus, which takes the focus by Tab and by click; a control
        // that is no tab stop may have any other policy.
        EXPECT_EQ(w->focusPolicy() == Qt::StrongFocus, c.tabStop) << c.id;
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(b->text(), QString::fromUtf8(c.text));
            EXPECT_FALSE(b->isDefault()) << "the main dialog has no default button";
        }
    }
    auto* status = qobject_cast<CStatusLine*>(dlg.GetDlgItem(IDC_STATUS));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->FullText(), QStringLiteral("started.")) << "before initialisation";
    auto* path = qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_PATH));
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->isReadOnly());
    EXPECT_TRUE(path->hasFrame());
    EXPECT_TRUE(path->acceptDrops());
    // The one label without an id.
    bool found = false;
    // Stays false both when no label has the text and when the one that has it stands elsewhere.
    for (QLabel* label : dlg.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Status:")) found = label->geometry() == MapDialogRect(QRect(5, 57, 21, 8), dlg.BaseUnits());
    EXPECT_TRUE(found);
}

TEST(MainDialogTemplate, TabOrderFollowsTheTemplate) {
    CPictureDlg dlg(nullptr);
    // The first id is repeated at the end, so that the four steps also check that the order closes
    // into a ring.
    const int order[] = {IDC_EMBED, IDC_EXTRACT, IDC_LOAD, IDC_PATH, IDC_EMBED};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        // Qt's focus chain also holds widgets that take no focus, such as labels, and these are
        // passed over. Hidden ones are not, so a focusable widget between two of these controls
        // fails the test even if it does not show.
        QWidget* next = dlg.GetDlgItem(order[i])->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
        EXPECT_EQ(next, dlg.GetDlgItem(order[i + 1])) << "after " << order[i];
    }
}

TEST(AboutBoxTemplate, HasCaptionIconTextsAndDefaultOk) {
    CAboutDlg about(nullptr);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About tessera"));
    EXPECT_EQ(about.size(), MapDialogRect(QRect(0, 0, 235, 55), about.BaseUnits()).size());
    QStringList texts;
    int icons = 0;
    for (QLabel* label : about.findChildren<QLabel*>()) {
        // The label with a pixmap is the icon, and the others count as texts. Only the icon's
        // corner is compared with the template, not its size.
        if (!label->pixmap().isNull()) {
            ++icons;
            EXPECT_EQ(label->pos(), MapDialogRect(QRect(11, 17, 20, 20), about.BaseUnits()).topLeft());
        } else {
            texts << label->text();
        }
    }
    EXPECT_EQ(icons, 1);
    EXPECT_TRUE(texts.contains(QStringLiteral("tessera Version 1.0")));
    EXPECT_EQ(texts.size(), 2) << "the version line and the notice line";
    auto* ok = qobject_cast<QPushButton*>(about.GetDlgItem(IDOK));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
}

// Addresses are compared, so the lookup must hand out the templates themselves and not copies; an
// id that names no dialog gives a null pointer.
TEST(DialogTemplates, LookUpById) {
    EXPECT_EQ(res::FindDialogTemplate(IDD_MAIN_DIALOG), &res::kMainDialog);
    EXPECT_EQ(res::FindDialogTemplate(IDD_ABOUTBOX), &res::kAboutBox);
    EXPECT_EQ(res::FindDialogTemplate(IDR_MAINFRAME), nullptr);
}

}  // namespace
