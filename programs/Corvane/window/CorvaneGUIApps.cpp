// The applications page's list: one item per runnable application that the
// core finds beside the main program (its description documents), grouped
// by category, and the launch of the item the user activates.
#include "CorvaneGUI.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QIcon>
#include <QListWidget>
#include <QMap>

#include "CorvaneAppDescriptions.h"
#include "CorvaneCore.h"
#include "Ui_CorvaneGUI.h"
#include "VexaLogger.h"

namespace {

QString Field(const QDomDocument& doc, const char* tag)
{
    return CorvaneAppDescriptions::ElementText(doc, QLatin1String(tag));
}

} // namespace

void CorvaneGUI::LoadRunnableAppsUI()
{
    QListWidget* list = mUi->listWidget_Apps;
    list->clear();
    const QList<QDomDocument> apps = mCore->RunnableApps();
    VexaLogger::LogCore(QStringLiteral("CorvaneGUI found [%1] runnable apps").arg(apps.size()),
                        QStringLiteral("void CorvaneGUI::LoadRunnableAppsUI()"));
    // Categories in ascending order; within one, the core's order reversed.
    QMap<QString, QList<QListWidgetItem*>> byCategory;
    for (const QDomDocument& doc : apps) {
        auto* item = new QListWidgetItem(Field(doc, "name"));
        const QString icon = Field(doc, "res_path") + Field(doc, "app_icon");
        if (QFileInfo(icon).isFile())
            item->setIcon(QIcon(icon));
        item->setSizeHint(QSize(120, 70));
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        item->setData(Qt::UserRole, doc.toString(4));
        byCategory[Field(doc, "category")].prepend(item);
    }
    for (const QList<QListWidgetItem*>& items : qAsConst(byCategory))
        for (QListWidgetItem* item : items)
            list->addItem(item);
}

void CorvaneGUI::OnAppListActivation(QListWidgetItem*)
{
    RequestLaunchOfSelectedApp();
}

void CorvaneGUI::RequestLaunchOfSelectedApp()
{
    const QList<QListWidgetItem*> selected = mUi->listWidget_Apps->selectedItems();
    if (selected.isEmpty())
        return;
    QDomDocument doc;
    if (!doc.setContent(selected.first()->data(Qt::UserRole).toString())) {
        VexaLogger::LogError(QStringLiteral("XML String associated with CorvaneApplication is not well formed!"),
                             QStringLiteral("void CorvaneGUI::RequestLaunchOfSelectedApp()"));
        return;
    }
    // The core adds the identity arguments and checks the program exists.
    emit AppLaunchRequest(Field(doc, "name"), Field(doc, "bin_path"), QStringList());
}
