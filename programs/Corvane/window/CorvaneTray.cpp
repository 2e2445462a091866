#include "CorvaneTray.h"

namespace {
CorvaneTray::Factory& InstalledFactory()
{
    static CorvaneTray::Factory factory;
    return factory;
}
} // namespace

CorvaneTray::~CorvaneTray() = default;

CorvaneTray* CorvaneTray::Create(QObject* owner)
{
    const Factory& factory = InstalledFactory();
    return factory ? factory(owner) : new CorvaneQtTray(owner);
}

CorvaneTray::Factory CorvaneTray::SetFactory(Factory factory)
{
    Factory before = InstalledFactory();
    InstalledFactory() = std::move(factory);
    return before;
}

CorvaneQtTray::CorvaneQtTray(QObject* owner)
    : mIcon(new QSystemTrayIcon(QIcon(QStringLiteral(":/corvane_global/gfx-taskbar-stopped.png")), owner))
{
}

// The icon is a child of the window and may already be gone with it.
CorvaneQtTray::~CorvaneQtTray() = default;

void CorvaneQtTray::SetIcon(const QString& path)
{
    mIcon->setIcon(path.isEmpty() ? QIcon() : QIcon(path));
}

void CorvaneQtTray::SetToolTip(const QString& text)
{
    mIcon->setToolTip(text);
}

void CorvaneQtTray::ShowMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                                int msec)
{
    mIcon->showMessage(title, text, icon, msec);
}

void CorvaneQtTray::SetVisible(bool visible)
{
    mIcon->setVisible(visible);
}
