// The saved-configuration manager with its state open to the tests.
#pragma once

#include "VexaConfigManager.h"
#include "ui_VexaConfigManager.h"

#include <QListWidget>

class TestManager : public VexaConfigManager
{
public:
    using VexaConfigManager::VexaConfigManager;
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
};
