/*
 * Looks through one source's signal metadata for a published spike and preview pair, and fills a
 * caller's message box from fixed texts; no state is kept between calls.
 */
#include "SpikeViewerChannel.h"

#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <QMessageBox>
#include <QPixmap>

namespace SpikeViewerChannel {

QString WarningTitle()
{
    return QStringLiteral("Wave Lens Warning");
}

QString WarningText()
{
    return QStringLiteral("The spike data for this channel must be enabled in Corvane before it can be viewed here.");
}

bool Showable(const VexaSignalSet* set, quint32 sourceGUID)
{
    if (!set)
        return false;
    // The two labels may sit on different entries, so the flags gather across the loop: a
    // published spike with an unpublished preview gives false, as does a source without signals.
    bool spike = false;
    bool preview = false;
    for (const VexaSignalMetadata* md : set->SignalsFromSource(sourceGUID)) {
        if (!md->mPublished)
            continue;
        spike = spike || md->mTypeLabel == QLatin1String(QSS_StreamLabel_VurizSpike);
        preview = preview || md->mTypeLabel == QLatin1String(QSS_StreamLabel_VurizSpikePreview);
    }
    return spike && preview;
}

QString WarningWhere()
{
    return QStringLiteral("To publish it: in Corvane's Instruments page, under the processor's \"Input Signals\", "
                          "check the channel under \"Spike\" and under \"SpkPreview\".");
}

void SetUpWarning(QMessageBox* box)
{
    box->setWindowTitle(WarningTitle());
    box->setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-warn.png")));
    box->setText(WarningText());
    box->setInformativeText(WarningWhere());
    // Qt hides a visible widget when its window flags change, so call this before showing the box.
    box->setWindowFlags(box->windowFlags() | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
}

} // namespace SpikeViewerChannel
