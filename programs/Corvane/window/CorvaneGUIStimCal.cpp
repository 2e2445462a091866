// CorvaneGUI: the slots and calls of the module page's stimulation
// calibration (the calibration itself is pages/CorvaneStimCalibration, the
// module page's), which act on the front end selected in the network
// browser. GUI thread only.
#include "CorvaneGUI.h"
#include "CorvaneInstrumentsPage.h"
#include "CorvaneModulePage.h"

#include "Ui_CorvaneGUI.h"

quint32 CorvaneGUI::NetworkBrowserSelectedFrontEnd() const
{
    return mInstrumentsPage->SelectedFrontEnd();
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
