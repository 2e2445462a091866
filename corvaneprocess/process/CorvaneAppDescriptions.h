// The runnable applications of the suite: the application bundles that lie
// beside the main program's bundle, each known by the XML description file
// in its resources, which must conform to the application description
// schema compiled into the library (":/corvane_global/app_description.xsd").
//
// A bundle folder X (normally "<Name>.app") is listed when
//   X/Contents/Resources/<base in lower case>.xml
// exists, is well-formed and conforms to the schema, where base is the part
// of X before its first "."; its bin_path and res_path are then filled in
// with the canonical path of X/Contents/MacOS/<base> (empty when there is no
// executable) and the resources folder. Nothing here keeps state: every call
// reads the folder again, so it is safe from any thread.
#pragma once

#include <QDomDocument>
#include <QList>
#include <QString>
#include <QStringList>

struct CorvaneEvent;

class CorvaneAppDescriptions
{
public:
    static const QString SchemaPath;  // ":/corvane_global/app_description.xsd"

    // The folder that holds the main program's bundle: the program's folder
    // (".../Corvane.app/Contents/MacOS") + "/../../" + "../".
    static QString DefaultAppsDirPath();

    // The description file and the executable of folder entry X of appsDir.
    static QString ResourcesDirPath(const QString& appsDir, const QString& entry);
    static QString DescriptionFilePath(const QString& appsDir, const QString& entry);
    static QString ExecutablePath(const QString& appsDir, const QString& entry);

    // Whether the bytes are a well-formed description that conforms to the
    // schema; why not in error when given.
    static bool Validate(const QByteArray& xml, QString* error = nullptr);

    // One document per valid description in appsDir, bin_path and res_path
    // filled in; bundles without a valid description are left out silently.
    static QList<QDomDocument> RunnableApps(const QString& appsDir);

    // The first runnable application whose name contains part (any case):
    // its name and program path are appended to name and binPath. False for
    // an empty part or no match.
    static bool FindAppByName(const QString& appsDir, const QString& part, QString& name, QString& binPath);

    // The viewer that serves a viewer request (message types 7, 8 and 9); for
    // type 7 the "SIGNAL_GUID=" and "SOURCE_PROPERTY_GUID=" arguments are
    // appended to args first, whether or not a viewer is found. event must
    // hold the whole signal record (CorvaneSignalFocusIn).
    static bool FindAppForTask(const QString& appsDir, const CorvaneEvent* event, QString& name, QString& binPath,
                               QStringList& args);

    // The names searched for viewer requests.
    static const QString EventViewerName;   // "Wave Lens"
    static const QString GroupViewerName;   // "NTrode"
    static const QString RasterViewerName;  // "Vovazo"

    // The text of the first element called tag under the document's root.
    static QString ElementText(const QDomDocument& doc, const QString& tag);
};
