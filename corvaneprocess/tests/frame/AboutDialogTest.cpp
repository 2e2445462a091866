// The About box: what its constructor fills in and what its setters change.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPixmap>
#include <QRegularExpression>

#include "AboutDialog.h"

namespace {

// Searches the dialog's children by object name. A name that matches no label gives "<missing>",
// so a lost label shows up as a readable mismatch instead of a null dereference.
QString Text(AboutDialog& d, const char* name)
{
    auto* l = d.findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<missing>");
}

TEST(AboutBox, FilledByTheConstructor)
{
    // A filled pixmap gives the icon real content, so the image label must end up with a picture;
    // EdgeCases passes an empty QIcon and expects none.
    QPixmap pm(32, 32);
    pm.fill(Qt::red);
    AboutDialog d(QStringLiteral("Wavelens"), QStringLiteral("2.1"), QIcon(pm));
    EXPECT_EQ(Text(d, "label_AboutDialogTitle"), QStringLiteral("Wavelens 2.1"));
    EXPECT_EQ(Text(d, "label_AboutDialogPlatform"), QStringLiteral("Based on Corvane 1.14.10.53 (64 bit)"));
    // Date and time differ from build to build, so just their shape is matched.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Built on \\d{4}-\\d\\d-\\d\\d at \\d\\d:\\d\\d:\\d\\d$"))
                    .match(Text(d, "label_AboutDialogBuildDate"))
                    .hasMatch())
        << qPrintable(Text(d, "label_AboutDialogBuildDate"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Source revisions:\n-{25}\nCorvane\t[0-9a-f]{8}\nVEXA\t[0-9a-f]{8} "
                                                  "\\(ver 0\\.9\\)$"))
                    .match(Text(d, "label_AboutDialogRevisionNumbers"))
                    .hasMatch())
        << qPrintable(Text(d, "label_AboutDialogRevisionNumbers"));
    EXPECT_TRUE(Text(d, "label_AboutDialogCopyright").startsWith(QStringLiteral("Copyright")));
    EXPECT_FALSE(Text(d, "label_AboutDialogWaranty").isEmpty());
    auto* image = d.findChild<QLabel*>(QStringLiteral("label_AboutDialogImage"));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->pixmap(Qt::ReturnByValue).isNull());
    auto* box = d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox_AboutDialogButtons"));
    ASSERT_NE(box, nullptr);
    // A hard assertion, because the next line reads element 0 and an empty list has none.
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons()[0]), QDialogButtonBox::Ok);
    EXPECT_EQ(d.geometry(), QRect(100, 100, 650, 305));
}

TEST(AboutBox, EdgeCases)
{
    AboutDialog d{QString(), QString(), QIcon()};
    // Name and version are joined by a space, which is what remains when both are empty.
    EXPECT_EQ(Text(d, "label_AboutDialogTitle"), QStringLiteral(" "));
    auto* image = d.findChild<QLabel*>(QStringLiteral("label_AboutDialogImage"));
    EXPECT_TRUE(image->pixmap(Qt::ReturnByValue).isNull());
    auto* platform = d.findChild<QLabel*>(QStringLiteral("label_AboutDialogPlatform"));
    // A child widget counts as visible only while its window is shown, so the dialog must be shown
    // before the label's own state can be told.
    d.show();
    EXPECT_TRUE(platform->isVisible());
    // An empty version hides the label, and the later non-empty one does not bring it back.
    d.SetCorvaneVersion(QString());
    EXPECT_FALSE(platform->isVisible());
    d.SetCorvaneVersion(QStringLiteral("again"));
    EXPECT_FALSE(platform->isVisible());
    d.Clear();
    // An absent label would read "<missing>" and fail here, so the loop also shows that Clear()
    // empties the seven labels without removing them.
    for (const char* name : {"label_AboutDialogTitle", "label_AboutDialogPlatform", "label_AboutDialogBuildDate",
                             "label_AboutDialogRevisionNumbers", "label_AboutDialogCopyright",
                             "label_AboutDialogWaranty", "label_AboutDialogImage"})
        EXPECT_TRUE(Text(d, name).isEmpty()) << name;
}

} // namespace
