// The "Stim Command Editor" window: a modeless dialog hosting one raw
// command-word editor for the pattern editor panel and the stimulation
// player. The editor starts from a copy of the caller's settings map; when
// the dialog closes, the base dialog replaces that map's contents with the
// editor's settings, so the next dialog starts where this one ended.
//
// The map is the caller's: it must outlive the dialog.
#pragma once

#include "CorvaneDialog.h"

#include <memory>

class StimCmdEditor;
class StimEditUI;
class StimPlayer;
class Ui_StimCmdEditUI;

class StimCmdEditUI : public CorvaneDialog
{
    Q_OBJECT
public:
    // Throws CorvaneException for a null cache or player, and the editor's
    // refusal of a null pattern editor.
    StimCmdEditUI(VexaCache* cache, StimEditUI* editor, StimPlayer* player, QMap<QString, QVariant>& settings,
                  QWidget* parent);
    ~StimCmdEditUI() override;

    void SetupUI();
    // A copy of the editor's settings.
    QMap<QString, QVariant> Settings() const override;
    // The editor takes its settings only when it is built.
    void ApplySettings(QMap<QString, QVariant> settings) override;

    StimPlayer* Player() const { return mPlayer; }
    StimCmdEditor* Editor() const { return mEditor; }
    Ui_StimCmdEditUI* Form() const { return mUi.get(); }

private:
    StimPlayer* mPlayer;
    StimCmdEditor* mEditor = nullptr;
    std::unique_ptr<Ui_StimCmdEditUI> mUi;
};
