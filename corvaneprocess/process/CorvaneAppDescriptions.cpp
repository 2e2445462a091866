#include "CorvaneAppDescriptions.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QUrl>
#include <QXmlSchema>
#include <QXmlSchemaValidator>

#include <cstring>

#include "CorvaneAppMessages.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "XMLValidationMessageHandler.h"

const QString CorvaneAppDescriptions::SchemaPath = QStringLiteral(":/corvane_global/app_description.xsd");
const QString CorvaneAppDescriptions::EventViewerName = QStringLiteral("Wave Lens");
const QString CorvaneAppDescriptions::GroupViewerName = QStringLiteral("NTrode");
const QString CorvaneAppDescriptions::RasterViewerName = QStringLiteral("Vovazo");

namespace {

// The schema, compiled once for the process: QXmlSchema keeps what it loads
// in reference cycles that are never freed, so loading it for every bundle
// would leak on every listing. It is not meant for several threads at once
// (the main window and the core thread both list applications), so
// validations take turns on it. Null when the resource is not a valid schema.
QMutex& SchemaMutex()
{
    static QMutex mutex;
    return mutex;
}

const QXmlSchema* Schema()
{
    static QXmlSchema* schema = [] {
        QFile file(CorvaneAppDescriptions::SchemaPath);
        if (!file.open(QIODevice::ReadOnly))
            return static_cast<QXmlSchema*>(nullptr);
        auto* loaded = new QXmlSchema;
        loaded->setMessageHandler(new XMLValidationMessageHandler);
        if (!loaded->load(&file, QUrl::fromLocalFile(file.fileName())) || !loaded->isValid()) {
            delete loaded;
            return static_cast<QXmlSchema*>(nullptr);
        }
        return loaded;
    }();
    return schema;
}

void SetFirstChildValue(QDomElement root, const QString& tag, const QString& value)
{
    QDomNode child = root.firstChildElement(tag).firstChild();
    if (!child.isNull())
        child.setNodeValue(value);
}

} // namespace

QString CorvaneAppDescriptions::DefaultAppsDirPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../../") + QStringLiteral("../");
}

QString CorvaneAppDescriptions::ResourcesDirPath(const QString& appsDir, const QString& entry)
{
    return appsDir + entry + QStringLiteral("/Contents/Resources/");
}

QString CorvaneAppDescriptions::DescriptionFilePath(const QString& appsDir, const QString& entry)
{
    const QString base = entry.section(QLatin1Char('.'), 0, 0);
    return ResourcesDirPath(appsDir, entry) + base.toLower() + QStringLiteral(".xml");
}

QString CorvaneAppDescriptions::ExecutablePath(const QString& appsDir, const QString& entry)
{
    const QString base = entry.section(QLatin1Char('.'), 0, 0);
    return appsDir + entry + QStringLiteral("/Contents/MacOS/") + base;
}

bool CorvaneAppDescriptions::Validate(const QByteArray& xml, QString* error)
{
    QDomDocument doc;
    QString parseError;
    if (!doc.setContent(xml, &parseError)) {
        if (error)
            *error = parseError;
        return false;
    }
    QMutexLocker lock(&SchemaMutex());
    const QXmlSchema* schema = Schema();
    if (!schema) {
        if (error)
            *error = QStringLiteral("The application description schema is not valid");
        return false;
    }
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    XMLValidationMessageHandler handler;
    QXmlSchemaValidator validator(*schema);
    validator.setMessageHandler(&handler);
    const bool ok = validator.validate(&buffer, QUrl());
    if (!ok && error)
        *error = handler.Message();
    return ok;
}

QList<QDomDocument> CorvaneAppDescriptions::RunnableApps(const QString& appsDir)
{
    QList<QDomDocument> apps;
    const QDir dir(appsDir);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    VexaCache::RLog(VexaLogger::LOG_CORE,
                    QStringLiteral("Found [%1] files in apps dir [%2]").arg(entries.size()).arg(appsDir),
                    QStringLiteral("static QList<QDomDocument> CorvaneAppDescriptions::RunnableApps(const QString &)"));
    for (const QString& entry : entries) {
        const QString resDir = ResourcesDirPath(appsDir, entry);
        const QString descPath = DescriptionFilePath(appsDir, entry);
        if (!QFileInfo(resDir).isDir() || !QFileInfo(descPath).isFile())
            continue;
        QFile file(descPath);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A description is a few hundred bytes; anything huge is not one.
        if (file.size() > 1 << 20)
            continue;
        const QByteArray xml = file.readAll();
        if (!Validate(xml))
            continue;
        QDomDocument doc;
        doc.setContent(xml);
        const QString bin = QFileInfo(ExecutablePath(appsDir, entry)).canonicalFilePath();
        QDomElement root = doc.lastChild().toElement();
        SetFirstChildValue(root, QStringLiteral("bin_path"), bin);
        SetFirstChildValue(root, QStringLiteral("res_path"), resDir);
        apps << doc;
    }
    return apps;
}

QString CorvaneAppDescriptions::ElementText(const QDomDocument& doc, const QString& tag)
{
    return doc.lastChild().toElement().firstChildElement(tag).text();
}

bool CorvaneAppDescriptions::FindAppByName(const QString& appsDir, const QString& part, QString& name,
                                           QString& binPath)
{
    if (part.isEmpty())
        return false;
    const QList<QDomDocument> apps = RunnableApps(appsDir);
    for (const QDomDocument& doc : apps) {
        const QString appName = ElementText(doc, QStringLiteral("name"));
        if (appName.contains(part, Qt::CaseInsensitive)) {
            name.append(appName);
            binPath.append(ElementText(doc, QStringLiteral("bin_path")));
            return true;
        }
    }
    return false;
}

bool CorvaneAppDescriptions::FindAppForTask(const QString& appsDir, const CorvaneEvent* event, QString& name,
                                            QString& binPath, QStringList& args)
{
    if (!event)
        return false;
    QString searched;
    switch (event->type) {
    case CorvaneAppMessages::OpenEventViewer: {
        CorvaneSignalFocusIn req;
        std::memcpy(&req, event, sizeof req);
        const quint32 sigGuid = quint32(req.sigProc) << 24 | quint32(req.sigModule) << 16 |
                                quint32(req.sigStream) << 8 | req.sigIndex;
        const quint32 srcGuid = quint32(req.srcProc) << 24 | quint32(req.srcModule) << 16 | req.srcPropId;
        args << QStringLiteral("%1%2").arg(QStringLiteral("SIGNAL_GUID=")).arg(sigGuid)
             << QStringLiteral("%1%2").arg(QStringLiteral("SOURCE_PROPERTY_GUID=")).arg(srcGuid);
        searched = EventViewerName;
        break;
    }
    case CorvaneAppMessages::OpenGroupViewer:
        searched = GroupViewerName;
        break;
    case CorvaneAppMessages::OpenRasterViewer:
        searched = RasterViewerName;
        break;
    default:
        return false;
    }
    return FindAppByName(appsDir, searched, name, binPath);
}
