// CorvaneGUI: the slots and calls of the module page's stimulation
// calibration (the calibration itself is pages/CorvaneStimCalibration, the
// module page's), which act on the front end selected in the network
// browser. GUI thread only.
#include "CorvaneGUI.h"
#include "CorvaneModulePage.h"

#include <QTreeWidget>

#include "Ui_CorvaneGUI.h"

namespace
{
constexpr int kClassRole = Qt::UserRole + 1;
constexpr int kIdRole = Qt::UserRole + 2;
constexpr int kClassFrontEnd = 7;
}  // namespace

quint32 CorvaneGUI::NetworkBrowserSelectedFrontEnd() const
{
    const QList<QTreeWidgetItem*> selected = mUi->tree_NetworkBrowser->selectedItems();
    if (selected.size() != 1 || !selected.first())
        return 0;
    const QVariant cls = selected.first()->data(0, kClassRole);
    if (!cls.isValid() || cls.toInt() != kClassFrontEnd)
        return 0;
    return selected.first()->data(0, kIdRole).toUInt();
}

void CorvaneGUI::UpdateStimCalInfo(quint8 proc, quint8 mod)
{
    mModulePage->UpdateStimCalStatus(proc, mod);
}

QString CorvaneGUI::StimCalStatusText(quint32 status)
{
    return CorvaneStimCalibration::StatusText(status);
}

VexaConfigPacket* CorvaneGUI::StimCalStatusPkt(quint8 proc, quint8 mod, quint8* buffer)
{
    return mModulePage->StimCal().StatusPkt(proc, mod, buffer);
}

QMap<quint16, VexaConfigPacket*> CorvaneGUI::StimCalPropPkts(quint8 proc, quint8 mod)
{
    return mModulePage->StimCal().PropPkts(proc, mod);
}

bool CorvaneGUI::SendStimCalRequest(quint32 feAddr, quint32 value)
{
    return mModulePage->StimCal().SendRequest(feAddr, value);
}

void CorvaneGUI::LoadStimCalPkts(QString serial, VexaConfigPacket* status, QMap<quint16, VexaConfigPacket*>& values,
                                 QString& error)
{
    mModulePage->StimCal().LoadPkts(serial, status, values, error);
}

void CorvaneGUI::OnStimCalClear()
{
    mModulePage->StimCal().Clear(NetworkBrowserSelectedFrontEnd());
}

void CorvaneGUI::OnStimCalRedo()
{
    mModulePage->StimCal().Redo(NetworkBrowserSelectedFrontEnd());
}

void CorvaneGUI::OnStimCalSave()
{
    mModulePage->StimCal().Save(this);
}

void CorvaneGUI::OnStimCalLoad()
{
    mModulePage->StimCal().Load(NetworkBrowserSelectedFrontEnd(), this);
}
