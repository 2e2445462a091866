// The saved-configuration manager with its state open to the tests.
#pragma once

#include "VexaConfigManager.h"
#include "ui_VexaConfigManager.h"

#include <QListWidget>

#include <utility>

class TestManager : public VexaConfigManager
{
public:
    template <typename... Args>
    explicit TestManager(Args&&... args) : VexaConfigManager(std::forward<Args>(args)...)
    {
        // A restore's result stays in its row only until the restore's end
        // rebuilds the list, which can come in the same pass of the event
        // loop: every text a row was given is kept for the tests to look at.
        QObject::connect(List()->model(), &QAbstractItemModel::dataChanged, List(),
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             for (int row = from.row(); row <= to.row(); ++row)
                                 if (QListWidgetItem* item = List()->item(row))
                                     rowTexts << item->text();
                         });
    }
    using VexaConfigManager::mAutosaveBackups;
    using VexaConfigManager::mConfigHelper;
    using VexaConfigManager::mDefaultConfigDone;
    using VexaConfigManager::mDefaultConfigTimer;
    using VexaConfigManager::mDefaultLoadBox;
    using VexaConfigManager::mEditing;
    using VexaConfigManager::mEnableDefaultConfig;
    using VexaConfigManager::mLastAutosaveFile;
    using VexaConfigManager::mLastAutosaveMs;
    using VexaConfigManager::mReplaceAfterLoad;
    using VexaConfigManager::mSaving;
    using VexaConfigManager::mUpdateTimer;
    using VexaConfigManager::ui;
    using VexaConfigManager::RowToolTip;
    QListWidget* List() const { return ui->list_SavedCfgs; }
    QListWidgetItem* Row(const QString& name) const
    {
        const QList<QListWidgetItem*> items = List()->findItems(name, Qt::MatchExactly);
        return items.size() == 1 ? items.first() : nullptr;
    }
    QStringList rowTexts;
};
