// Whether the single-channel spike viewer (Wave Lens) can show a channel,
// and the warning a user gets when it cannot. The viewer shows a channel
// only while the instrument streams both its spike signal and its spike
// preview; Wave Lens checks before it changes channel, and Unit Mosaic
// before it asks the core to open the viewer, so that a request that could
// show nothing never ends in a viewer that quits without a word.
//
// GUI thread only (the warning box); the check reads the set's metadata.
#pragma once

#include <QString>

class QMessageBox;
class VexaSignalSet;

namespace SpikeViewerChannel {

// "Wave Lens Warning", its text, and where in Corvane the data is
// published (the box's informative text).
QString WarningTitle();
QString WarningText();
QString WarningWhere();
// Both the channel's "Spike" signal and its "SpkPreview" signal are in the
// set and published.
bool Showable(const VexaSignalSet* set, quint32 sourceGUID);
// Dresses a box as the warning: title, icon, texts, kept on top. The caller
// adds its buttons and runs it through the prompt.
void SetUpWarning(QMessageBox* box);

} // namespace SpikeViewerChannel
