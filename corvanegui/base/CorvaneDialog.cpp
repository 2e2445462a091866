/*
 * Carries a dialog's geometry and a subclass's settings in one map. Each show event applies the
 * geometry from the map, and closing empties the map and refills it from the dialog's current
 * state and Settings.
 */
#include "CorvaneDialog.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaLogger.h"

#include <QCloseEvent>
#include <QShowEvent>

const QString CorvaneDialog::Key_Pos = QStringLiteral("Key_DialogPosition");
const QString CorvaneDialog::Key_Size = QStringLiteral("Key_DialogSize");

CorvaneDialog::CorvaneDialog(VexaCache* cache, QMap<QString, QVariant>& settings, QWidget* parent)
    : QDialog(parent, Qt::WindowFlags()), mCache(cache), mSettingsMap(settings)
{
    if (!cache) {
        const QString message = tr("VexaCache arg was NULL!");
        const QString where =
            QStringLiteral("CorvaneDialog::CorvaneDialog(VexaCache *, QMap<QString, QVariant> &, QWidget *)");
        // Called on the class, as there is no cache object to log through.
        VexaCache::RLog(VexaLogger::LOG_ERROR, message, where);
        throw CorvaneException(message, where);
    }
}

CorvaneDialog::~CorvaneDialog() = default;

void CorvaneDialog::ApplySettings(QMap<QString, QVariant>) {}

void CorvaneDialog::LoadSettingsBase(QMap<QString, QVariant> settings)
{
    // Fallback when no position is remembered: a parent at (200, 100) puts the dialog at (250,
    // 150).
    QPoint pos(100, 100);
    if (QWidget* parent = parentWidget())
        pos = parent->pos() + QPoint(50, 50);
    QSize size(50, 50);
    if (mRememberGeometry) {
        if (settings.contains(Key_Pos))
            pos = settings.value(Key_Pos).toPoint();
        if (settings.contains(Key_Size))
            size = settings.value(Key_Size).toSize();
    }
    setGeometry(QRect(pos, size));
}

void CorvaneDialog::showEvent(QShowEvent* event)
{
    LoadSettingsBase(mSettingsMap);
    event->accept();
}

void CorvaneDialog::closeEvent(QCloseEvent* event)
{
    // Entries that are not inserted again below are dropped, among them an old geometry when
    // remembering is off.
    mSettingsMap.clear();
    if (mRememberGeometry) {
        mSettingsMap.insert(Key_Pos, pos());
        mSettingsMap.insert(Key_Size, size());
    }
    // Inserted last, so an entry of the subclass under the same key replaces the geometry stored
    // above.
    const QMap<QString, QVariant> own = Settings();
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        mSettingsMap.insert(it.key(), it.value());
    event->accept();
}
