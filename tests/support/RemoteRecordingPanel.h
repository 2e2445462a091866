// Another program's recording panel bound to the core's saver, as such a
// program binds it: remote control asked for first, then the trial path,
// each request sent again every half second until the saver takes it (the
// core takes requests only once past its quiet start).
#pragma once

#include "FileSaveUI.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QString>

namespace TestUtil {

// One turn of the caller's wait, after the panel's update: whether the panel
// is bound (remote control on, the trial path the one asked for, Start
// enabled). sent times the last request.
inline bool BindRemotePanel(FileSaveUI& panel, const QString& path, QElapsedTimer& sent)
{
    if (!panel.TrialDesc())
        return false;
    const auto remote = [&] { return panel.RemoteEnable() && panel.RemoteEnable()->value != 0; };
    const auto current = [&] { return QString::fromUtf8(panel.TrialDesc()->filePath); };
    if (!sent.isValid() || sent.elapsed() > 500) {
        sent.start();
        if (!remote())
            panel.RequestRemoteEnableChng(true);
        else if (current() != path)
            panel.RequestTrialPathChng(path);
    }
    const QPushButton* start = panel.findChild<QPushButton*>(QStringLiteral("btn_Start"));
    return remote() && current() == path && start && start->isEnabled();
}

} // namespace TestUtil
