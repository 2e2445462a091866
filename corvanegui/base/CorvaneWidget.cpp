/*
 * Supplies the base behaviour of the panels: construction with a required cache, default hooks
 * that do nothing, and separator lines. Each widget gets a creation time in milliseconds and a
 * fresh UUID as it is built.
 */
#include "CorvaneWidget.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaLogger.h"

#include <QDateTime>
#include <QFrame>

CorvaneWidget::CorvaneWidget(VexaCache* cache, QWidget* parent, QMap<QString, QVariant> settings)
    : QWidget(parent, Qt::WindowFlags()),
      mCreationTime(QDateTime::currentMSecsSinceEpoch()),
      mUuid(QUuid::createUuid()),
      mCache(cache),
      mSettings(settings)
{
    // The error is logged and then thrown. As the constructor has not finished, ~CorvaneWidget
    // does not run, while the QWidget base and the members are still cleaned up.
    if (!cache) {
        const QString message = tr("VexaCache arg was NULL!");
        const QString where =
            QStringLiteral("CorvaneWidget::CorvaneWidget(VexaCache *, QWidget *, QMap<QString, QVariant>)");
        VexaCache::RLog(VexaLogger::LOG_ERROR, message, where);
        throw CorvaneException(message, where);
    }
}

CorvaneWidget::~CorvaneWidget() = default;

void CorvaneWidget::DisconnectChildren()
{
    // findChildren searches recursively, so grandchildren are covered too. Connections among the
    // children themselves stay.
    const QList<QObject*> children = findChildren<QObject*>();
    for (QObject* child : children)
        disconnect(child, nullptr, this, nullptr);
}

QMap<QString, QVariant> CorvaneWidget::Settings() const
{
    // The map given at construction is not returned here; Options() gives that.
    return QMap<QString, QVariant>();
}

void CorvaneWidget::LoadSettings(QMap<QString, QVariant>) {}

bool CorvaneWidget::Update(bool)
{
    return true;
}

QFrame* CorvaneWidget::NewVLine(QWidget* parent, int size)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    // Equal minimum and maximum fix the height; with 0 or less the layout decides.
    if (size >= 1) {
        line->setMinimumHeight(size);
        line->setMaximumHeight(size);
    }
    return line;
}

QFrame* CorvaneWidget::NewHLine(QWidget* parent, int size)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    if (size >= 1) {
        line->setMinimumWidth(size);
        line->setMaximumWidth(size);
    }
    return line;
}
