// Application description files: each case is judged by xmllint with our
// schema (extracted from the library's resources) and must be listed, or
// left out, exactly as xmllint decides; the bundle layout, the filled-in
// paths, and the searches for an application by name and for a viewer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>

#include "CorvaneAppDescriptions.h"
#include "CorvaneAppMessages.h"

namespace {

// The name is inserted without escaping, so that a case can put markup, entities or raw bytes of
// another encoding into it. BIN and RES are the placeholder texts that the library replaces with
// real paths when it lists the application.
QByteArray Description(const QByteArray& name, const QByteArray& bin = "BIN", const QByteArray& res = "RES")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<corvane_app>\n"
           "  <category>Viewers</category>\n  <name>" +
           name +
           "</name>\n  <description>Shows things</description>\n"
           "  <app_icon>icon.png</app_icon>\n  <app_screenshot>shot.png</app_screenshot>\n"
           "  <vendor>Velmar</vendor>\n  <version>1.2</version>\n  <bin_path>" +
           bin + "</bin_path>\n  <res_path>" + res + "</res_path>\n</corvane_app>\n";
}

// A bundle folder entry of the applications folder.
void MakeBundle(const QString& appsDir, const QString& entry, const QByteArray& xml, bool withExecutable)
{
    // Takes its paths from the library, so the bundle lies where the library looks; the expected
    // layout itself is spelled out in BundleLayoutAndFilledInPaths. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    const QString res = CorvaneAppDescriptions::ResourcesDirPath(appsDir, entry);
    ASSERT_TRUE(QDir().mkpath(res));
    QFile f(CorvaneAppDescriptions::DescriptionFilePath(appsDir, entry));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml);
    f.close();
    if (withExecutable) {
        const QString exe = CorvaneAppDescriptions::ExecutablePath(appsDir, entry);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(exe).absolutePath()));
        QFile x(exe);
        ASSERT_TRUE(x.open(QIODevice::WriteOnly));
        x.write("#!/bin/sh\nexit 0\n");
        x.close();
        x.setPermissions(x.permissions() | QFileDevice::ExeOwner);
    }
}

// Sorted, so that the expectations do not depend on the order in which the folder is read.
QStringList ListedNames(const QString& appsDir)
{
    QStringList names;
    for (const QDomDocument& d : CorvaneAppDescriptions::RunnableApps(appsDir))
        names << CorvaneAppDescriptions::ElementText(d, QStringLiteral("name"));
    names.sort();
    return names;
}

// Holds no expected verdict: xmllint supplies it when the test runs, and the label only tells
// which case failed.
struct SchemaCase
{
    const char* label;
    QByteArray xml;
};

// Most cases start from the valid description and change one thing by text replacement. A
// replacement whose search text no longer occurs in Description would silently do nothing, so both
// must be changed together.
QList<SchemaCase> SchemaCases()
{
    const QByteArray valid = Description("Valid");
    QByteArray reordered = valid;
    // The category is taken out first and put back behind the name, so each element still occurs
    // once and only the order differs.
    reordered.replace("<category>Viewers</category>", "").replace("</name>", "</name><category>V</category>");
    QByteArray noRes = Description("NoRes");
    noRes.replace("<res_path>RES</res_path>", "");
    QByteArray twice = Description("Twice");
    twice.replace("<vendor>Velmar</vendor>", "<vendor>Velmar</vendor><vendor>Again</vendor>");
    QByteArray extra = Description("Extra");
    extra.replace("</res_path>", "</res_path><licence>none</licence>");
    QByteArray root = Description("Root");
    // The search text leaves out the opening bracket, so it matches the start tag and the end tag
    // alike and the file stays well-formed.
    root.replace("corvane_app>", "corvane_application>");
    QByteArray nsRoot = Description("Ns");
    // A default namespace also applies to the child elements, so none of the names is without a
    // namespace any more.
    nsRoot.replace("<corvane_app>", "<corvane_app xmlns=\"urn:corvane\">");
    QByteArray childInName = Description("<b>Bold</b>");
    QByteArray attribute = Description("Attr");
    attribute.replace("<name>", "<name lang=\"en\">");
    // An empty pair of tags here and the self-closed tag below mean the same in XML, but a
    // text-based check could treat them differently.
    QByteArray emptyBin = Description("EmptyBin", "");
    QByteArray emptyBinSelfClosed = Description("SelfClosed");
    emptyBinSelfClosed.replace("<bin_path>BIN</bin_path>", "<bin_path/>");
    QByteArray comments = Description("Comments");
    comments.replace("<category>", "<!-- grouped --><?hint x?><category>");
    QByteArray strayText = Description("Stray");
    strayText.replace("<vendor>", "loose text<vendor>");
    // Inside CDATA the ampersand and the angle brackets are plain text, so this is well-formed
    // although the same name unwrapped would not be.
    QByteArray cdata = Description("<![CDATA[Cdata & <more>]]>");
    // A hex escape swallows every hex digit that follows it. These are followed by l and g, so
    // they end in time; a letter from a to f would need a split literal.
    QByteArray utf8 = Description("Vue \xc3\xa9l\xc3\xa9gante");
    // The single byte E9 is a letter in ISO-8859-1 but not valid UTF-8 before a t, so the
    // declaration has to be changed with it.
    QByteArray latin1 = Description("Latin \xe9t\xe9");
    latin1.replace("UTF-8", "ISO-8859-1");
    QByteArray unclosed = Description("Unclosed");
    unclosed.replace("</description>", "");
    QByteArray twoRoots = Description("Two") + "<corvane_app/>\n";
    QByteArray entity = Description("&amp;Co");
    // XML predefines only five entities, and nbsp is not among them; without a DTD the reference
    // is an error, unlike the ampersand above.
    QByteArray undefinedEntity = Description("&nbsp;Co");
    // Attributes of the schema instance namespace are allowed on an element even if its type
    // declares none, unlike the lang attribute above.
    QByteArray xsiLocation = Description("Xsi");
    xsiLocation.replace("<corvane_app>",
                        "<corvane_app xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                        "xsi:noNamespaceSchemaLocation=\"app_description.xsd\">");
    QByteArray noDecl = Description("NoDecl");
    // Cuts everything up to and including the first line break, which is just the declaration; the
    // encoding then defaults to UTF-8.
    noDecl.remove(0, noDecl.indexOf('\n') + 1);
    QByteArray nested = Description("Nested");
    // Start and end tags are both doubled, so the file is well-formed and only the schema can
    // object.
    nested.replace("<corvane_app>", "<corvane_app><corvane_app>").replace("</corvane_app>", "</corvane_app></corvane_app>");

    return {
        {"valid", valid},
        {"elements in another order", reordered},
        {"res_path missing", noRes},
        {"an element twice", twice},
        {"an element the schema does not know", extra},
        {"another root element", root},
        {"root in a namespace", nsRoot},
        {"element inside a text element", childInName},
        {"attribute on a text element", attribute},
        {"empty bin_path", emptyBin},
        {"self-closed bin_path", emptyBinSelfClosed},
        {"comments and processing instructions", comments},
        {"text between the elements", strayText},
        {"CDATA text", cdata},
        {"UTF-8 text", utf8},
        {"ISO-8859-1 file", latin1},
        {"unclosed element", unclosed},
        {"two root elements", twoRoots},
        {"predefined entity", entity},
        {"undefined entity", undefinedEntity},
        {"schema location attribute", xsiLocation},
        {"no XML declaration", noDecl},
        {"root nested in itself", nested},
        {"empty file", QByteArray()},
        {"not XML at all", QByteArray("name=Wave Lens\n")},
    };
}

TEST(AppDescriptions, ListedExactlyWhenXmllintAcceptsWithOurSchema)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString xsd = tmp.filePath(QStringLiteral("app_description.xsd"));
    // xmllint is a separate process and cannot open a path inside the Qt resources, so it gets a
    // copy on disk.
    ASSERT_TRUE(QFile::copy(CorvaneAppDescriptions::SchemaPath, xsd));

    const QList<SchemaCase> cases = SchemaCases();
    int accepted = 0;
    int refused = 0;
    for (int i = 0; i < cases.size(); ++i) {
        const SchemaCase& c = cases.at(i);
        SCOPED_TRACE(c.label);
        // Each case has an applications folder of its own, so the number of listed applications is
        // 1 or 0 and speaks for this case alone.
        const QString appsDir = tmp.filePath(QStringLiteral("apps%1/").arg(i));
        MakeBundle(appsDir, QStringLiteral("Case.app"), c.xml, true);

        QProcess xmllint;
        // The nonet option keeps xmllint from fetching anything, so the verdict rests on the two
        // local files.
        xmllint.start(QStringLiteral("xmllint"),
                      {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"), xsd,
                       CorvaneAppDescriptions::DescriptionFilePath(appsDir, QStringLiteral("Case.app"))});
        // Also false when xmllint cannot be started, so the test fails without the tool and does
        // not skip.
        ASSERT_TRUE(xmllint.waitForFinished(20000));
        // An exit code means something only after a normal exit; a crash must not pass for a
        // refusal.
        ASSERT_EQ(xmllint.exitStatus(), QProcess::NormalExit);
        // Malformed XML and a schema violation both give a nonzero code, and the library is
        // expected to refuse both in the same way.
        const bool lintOk = xmllint.exitCode() == 0;
        (lintOk ? accepted : refused)++;

        QString why;
        // Validate is asked directly and RunnableApps through the file on disk, so a listing that
        // skipped validation would show up too.
        EXPECT_EQ(CorvaneAppDescriptions::Validate(c.xml, &why), lintOk) << why.toStdString();
        EXPECT_EQ(CorvaneAppDescriptions::RunnableApps(appsDir).size(), lintOk ? 1 : 0);
    }
    // The table holds both kinds, so neither side can pass by saying the same
    // thing about everything.
    EXPECT_GE(accepted, 8);
    // The two floors add up to 18 of the 25 cases, which leaves some room for xmllint to judge a
    // few differently.
    EXPECT_GE(refused, 10);
}

TEST(AppDescriptions, BundleLayoutAndFilledInPaths)
{
    QTemporaryDir tmp;
    const QString apps = tmp.path() + QStringLiteral("/");
    // The .app ending is dropped for both files, but only the description's name is put in lower
    // case; the executable keeps the bundle's spelling. A folder without the ending, such as
    // tools, is used as it is.
    EXPECT_EQ(CorvaneAppDescriptions::DescriptionFilePath(apps, QStringLiteral("Pulsewright.app")),
              apps + QStringLiteral("Pulsewright.app/Contents/Resources/pulsewright.xml"));
    EXPECT_EQ(CorvaneAppDescriptions::ExecutablePath(apps, QStringLiteral("Pulsewright.app")),
              apps + QStringLiteral("Pulsewright.app/Contents/MacOS/Pulsewright"));
    EXPECT_EQ(CorvaneAppDescriptions::DescriptionFilePath(apps, QStringLiteral("tools")),
              apps + QStringLiteral("tools/Contents/Resources/tools.xml"));

    MakeBundle(apps, QStringLiteral("Pulsewright.app"), Description("Pulsewright"), true);
    MakeBundle(apps, QStringLiteral("tools"), Description("Tools"), true);
    MakeBundle(apps, QStringLiteral("Noexe.app"), Description("No Executable"), false);
    // Description under the wrong file name, and a bundle without resources.
    MakeBundle(apps, QStringLiteral("Cased.app"), Description("Cased"), true);
    // The new name differs from the expected cased.xml only in its capital letter, which is enough
    // to leave the bundle out.
    ASSERT_TRUE(QFile::rename(CorvaneAppDescriptions::DescriptionFilePath(apps, QStringLiteral("Cased.app")),
                              CorvaneAppDescriptions::ResourcesDirPath(apps, QStringLiteral("Cased.app")) +
                                  QStringLiteral("Cased.xml")));
    ASSERT_TRUE(QDir().mkpath(apps + QStringLiteral("Bare.app/Contents/MacOS")));
    // A plain file beside the bundles must be passed over without disturbing the listing.
    QFile plain(apps + QStringLiteral("readme.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // A missing executable does not keep an application off the list; it shows only in the empty
    // bin_path checked below.
    EXPECT_EQ(ListedNames(apps),
              (QStringList{QStringLiteral("No Executable"), QStringLiteral("Pulsewright"), QStringLiteral("Tools")}));
    for (const QDomDocument& d : CorvaneAppDescriptions::RunnableApps(apps)) {
        const QString name = CorvaneAppDescriptions::ElementText(d, QStringLiteral("name"));
        const QString bin = CorvaneAppDescriptions::ElementText(d, QStringLiteral("bin_path"));
        const QString res = CorvaneAppDescriptions::ElementText(d, QStringLiteral("res_path"));
        if (name == QLatin1String("Pulsewright")) {
            // bin_path is the canonical path with symbolic links resolved, and the temporary
            // folder may itself lie behind one. res_path is not resolved: it keeps the folder as
            // given and ends in a slash.
            EXPECT_EQ(bin, QFileInfo(apps + QStringLiteral("Pulsewright.app/Contents/MacOS/Pulsewright"))
                               .canonicalFilePath());
            EXPECT_EQ(res, apps + QStringLiteral("Pulsewright.app/Contents/Resources/"));
        } else if (name == QLatin1String("No Executable")) {
            EXPECT_TRUE(bin.isEmpty());
            EXPECT_TRUE(res.endsWith(QLatin1String("Noexe.app/Contents/Resources/")));
        }
    }

    // An empty placeholder has no text node to fill: it stays empty.
    MakeBundle(apps, QStringLiteral("Empty.app"), Description("Empty", "", ""), true);
    for (const QDomDocument& d : CorvaneAppDescriptions::RunnableApps(apps))
        if (CorvaneAppDescriptions::ElementText(d, QStringLiteral("name")) == QLatin1String("Empty")) {
            EXPECT_TRUE(CorvaneAppDescriptions::ElementText(d, QStringLiteral("bin_path")).isEmpty());
            EXPECT_TRUE(CorvaneAppDescriptions::ElementText(d, QStringLiteral("res_path")).isEmpty());
        }

    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(CorvaneAppDescriptions::RunnableApps(tmp.filePath(QStringLiteral("missing/"))).isEmpty());
}

TEST(AppDescriptions, SearchByNameAndViewerRequests)
{
    QTemporaryDir tmp;
    const QString apps = tmp.path() + QStringLiteral("/");
    MakeBundle(apps, QStringLiteral("Wavelens.app"), Description("Wave Lens Viewer"), true);
    const QString waveBin =
        QFileInfo(apps + QStringLiteral("Wavelens.app/Contents/MacOS/Wavelens")).canonicalFilePath();

    // Starts out non-empty to show two things: a failed search leaves the text alone, and a
    // successful one appends to it.
    QString name = QStringLiteral("x");
    QString bin;
    EXPECT_FALSE(CorvaneAppDescriptions::FindAppByName(apps, QString(), name, bin));
    EXPECT_EQ(name, QStringLiteral("x"));
    // The search ignores case and accepts a part of the name: "wave lens" finds "Wave Lens
    // Viewer".
    EXPECT_TRUE(CorvaneAppDescriptions::FindAppByName(apps, QStringLiteral("wave lens"), name, bin));
    // Appended to what the caller had.
    EXPECT_EQ(name, QStringLiteral("xWave Lens Viewer"));
    EXPECT_EQ(bin, waveBin);
    // Cleared because the searches append; otherwise the exact comparison after FindAppForTask
    // would see the earlier result too.
    name.clear();
    bin.clear();
    EXPECT_FALSE(CorvaneAppDescriptions::FindAppByName(apps, QStringLiteral("Vovazo"), name, bin));
    EXPECT_TRUE(name.isEmpty());

    // A type-7 request: p 1, m 2, stream 3, signal 4; source p 1, m 5, property 0x0102.
    CorvaneSignalFocusIn req{CorvaneAppMessages::OpenEventViewer, 1, 2, 3, 4, 1, 5, 0x0102};
    QStringList args;
    ASSERT_TRUE(CorvaneAppDescriptions::FindAppForTask(apps, reinterpret_cast<const CorvaneEvent*>(&req), name, bin,
                                                       args));
    EXPECT_EQ(name, QStringLiteral("Wave Lens Viewer"));
    // Each GUID packs its parts from the highest byte down: 1, 2, 3, 4 give 0x01020304, and 1, 5
    // with the 16-bit 0x0102 give 0x01050102. The arguments carry them in decimal, the first as
    // 16909060.
    EXPECT_EQ(args, (QStringList{QStringLiteral("SIGNAL_GUID=%1").arg(0x01020304u),
                                 QStringLiteral("SOURCE_PROPERTY_GUID=%1").arg(0x01050102u)}));

    // No raster or group viewer installed: nothing found, nothing added.
    for (quint32 type : {quint32(CorvaneAppMessages::OpenGroupViewer), quint32(CorvaneAppMessages::OpenRasterViewer),
                         quint32(CorvaneAppMessages::TextMessage)}) {
        // Only the type changes; the signal and source stay those of the request that succeeded
        // above, so the type alone decides the outcome.
        req.type = type;
        QString n, b;
        QStringList a;
        EXPECT_FALSE(CorvaneAppDescriptions::FindAppForTask(apps, reinterpret_cast<const CorvaneEvent*>(&req), n, b, a));
        EXPECT_TRUE(a.isEmpty() && b.isEmpty());
    }

    // No viewer at all: the GUID arguments are there all the same.
    QTemporaryDir empty;
    // The loop above left the type at TextMessage, so it has to be set back.
    req.type = CorvaneAppMessages::OpenEventViewer;
    QString n, b;
    QStringList a;
    EXPECT_FALSE(CorvaneAppDescriptions::FindAppForTask(empty.path() + QStringLiteral("/"),
                                                        reinterpret_cast<const CorvaneEvent*>(&req), n, b, a));
    // An event viewer request fills the arguments before the search has succeeded, so a caller
    // must go by the returned value and not by whether arguments are present.
    EXPECT_EQ(a.size(), 2);
}

} // namespace
