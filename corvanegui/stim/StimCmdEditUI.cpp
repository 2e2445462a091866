/*
 * Wraps one command editor in a dialog window: the constructor checks the player, loads the form,
 * creates the editor and places it in the form's layout. Settings() passes straight through to
 * that editor.
 */
#include "StimCmdEditUI.h"

#include "CorvaneException.h"
#include "StimCmdEditor.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "ui_StimCmdEditUI.h"

StimCmdEditUI::StimCmdEditUI(VexaCache* cache, StimEditUI* editor, StimPlayer* player,
                             QMap<QString, QVariant>& settings, QWidget* parent)
    : CorvaneDialog(cache, settings, parent), mPlayer(player)
{
    // Tested before the form and the editor are made, so a refusal leaves neither behind. The
    // message is logged and then thrown with the same text.
    if (!player) {
        const QString message = tr("StimPlayer arg was NULL!");
        const QString where = QStringLiteral(
            "StimCmdEditUI::StimCmdEditUI(VexaCache *, StimEditUI *, StimPlayer *, QMap<QString, QVariant> &, "
            "QWidget *)");
        VexaCache::RLog(VexaLogger::LOG_ERROR, message, where);
        throw CorvaneException(message, where);
    }
    mUi = std::make_unique<Ui_StimCmdEditUI>();
    mUi->setupUi(this);
    setWindowTitle(tr("Stim Command Editor"));
    // Made without a parent; SetupUI() must follow, since placing the editor in the layout gives
    // it its owner.
    mEditor = new StimCmdEditor(cache, editor, player, nullptr, settings);
    SetupUI();
}

StimCmdEditUI::~StimCmdEditUI() = default;

void StimCmdEditUI::SetupUI()
{
    // The layout makes the dialog the editor's parent.
    mUi->widget_EditCtrl->layout()->addWidget(mEditor);
}

QMap<QString, QVariant> StimCmdEditUI::Settings() const
{
    return mEditor->Settings();
}

void StimCmdEditUI::ApplySettings(QMap<QString, QVariant>) {}
