// The main window's colour schemes: the palette, the restyling of the whole
// window, the dialog style and the collapsible group boxes. The texts come
// from CorvaneMainStyle; this file only puts them on the widgets.
#include "CorvaneGUI.h"
#include "CorvaneNetworkPage.h"

#include "AboutDialog.h"
#include "CorvaneMainStyle.h"
#include "CorvaneRecordingPage.h"
#include "CorvaneApplicationsPage.h"
#include "CorvanePropertyPage.h"
#include "CorvaneProcConfigPage.h"
#include "FileSaveUI.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "StandardDialog.h"
#include "Ui_CorvaneGUI.h"

#include <QDialog>
#include <QGroupBox>
#include <QLayout>
#include <QPixmap>

const char* const CorvaneGUI::DBG_bg1 = "qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0.260955, stop:0 rgba(110, "
                                        "110, 110, 255), stop:0.79803 rgba(130, 130, 130, 255))";
const char* const CorvaneGUI::DBG_bg2 = "qlineargradient(spread:pad, x1: 0.5, y1: 0.5, x2:0, y2:0, stop:0 rgba(90, "
                                        "90, 90, 255), stop:1 rgba(110, 110, 110, 255))";
const char* const CorvaneGUI::DBG_bg3 = "rgb(120,120,120)";
const char* const CorvaneGUI::DBG_txt = "rgb(245,245,245)";
const char* const CorvaneGUI::DBG_bdr = "rgb(240,240,240)";
const char* const CorvaneGUI::DBG_bdrDim = "rgb(220,220,220)";
const char* const CorvaneGUI::LBG_bg1 = "qlineargradient(spread:pad, x1: 0.5, y1: 0.5, x2:0, y2:0, stop:0 rgba(200, "
                                        "200, 200, 255), stop:1 rgba(210, 210, 210, 210))";
const char* const CorvaneGUI::LBG_bg2 = "qlineargradient(spread:pad, x1: 0.5, y1: 0.5, x2:0, y2:0, stop:0 rgba(180, "
                                        "180, 180, 255), stop:1 rgba(190, 190, 190, 255))";
const char* const CorvaneGUI::LBG_bg3 = "rgb(200,200,200)";
const char* const CorvaneGUI::LBG_txt = "rgb(40,40,40)";
const char* const CorvaneGUI::LBG_bdr = "rgb(140,140,140)";
const char* const CorvaneGUI::LBG_bdrDim = "rgb(180,180,180)";

void CorvaneGUI::SetColorScheme(unsigned int scheme)
{
    mColorScheme = scheme;
    UpdateColors();
}

void CorvaneGUI::UpdateColors()
{
    using S = CorvaneMainStyle;
    const S::Roles r = S::RolesFor(mColorScheme);

    if (FileSaveUI* panel = FileSavePanel())
        panel->SetColorScheme(mColorScheme);
    UpdateInstConfigUiStyle();
    UpdateFilterUiStyle();
    UpdateFastSettleUiStyle();
    UpdateAnalogRoutingUiStyle();
    UpdateDigitalRoutingUiStyle();
    UpdateFileSaveSigUiStyle();

    UpdateDialogStyle(mAboutDlg);
    UpdateDialogStyle(mMsgDlg);

    mUi->label_CorvaneTopBarMainIcon->setPixmap(QPixmap(r.topBarLogo));
    mUi->widget_Pages->setStyleSheet(S::Pages(r));
    mUi->widget_MainMenuContainer->setStyleSheet(S::MainMenuContainer(r));
    mUi->widget_CorvaneTopBar->setStyleSheet(S::TopBar(r));

    mNetworkPage->ApplyStyle();
    NetBrowserUpdateStyle();
    // A new scheme styles the boxes by their title marks; the page's set-up
    // styles them by their controls, which come later.
    if (mProcConfigPage && mProcConfigPage->IsSetUp())
        mProcConfigPage->StyleBoxesByTitle();
    StylePage(mPropertyPage);
    mUi->RecordingPage->setStyleSheet(S::RecordingPage(r));
    if (mRecording)
        StylePage(mRecording);
    if (mApplications)
        StylePage(mApplications);

    ApplyWindowStyle();
}

void CorvaneGUI::StylePage(CorvanePage* page)
{
    // A page not set up gets its styles with its set-up.
    if (!page || !page->IsSetUp())
        return;
    if (page == mRecording) {
        mRecording->ApplyStyle();
        UpdateFileSaveSigUiStyle();
    }
    if (page == mApplications)
        mApplications->ApplyStyle();
    if (page == mPropertyPage)
        mPropertyPage->ApplyStyle();
}

void CorvaneGUI::ApplyWindowStyle()
{
    const QMap<QString, QString> sections = CorvaneMainStyle::Sections(mColorScheme);
    for (auto it = sections.cbegin(); it != sections.cend(); ++it)
        mStyleSheets.insert(it.key(), it.value());
    UpdateStylesheet();
}

void CorvaneGUI::UpdateStylesheet()
{
    // Set on the window, the sections cascade to its children and dialogs.
    // Setting even the same sheet again restyles every widget of the window
    // (the constructor's colour pass would do that right after the form).
    const QString sheet = CorvaneMainStyle::Join(mStyleSheets);
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
}

void CorvaneGUI::UpdateDialogStyle(QDialog* dialog)
{
    if (!dialog)
        return;
    dialog->setStyleSheet(CorvaneMainStyle::Dialog(CorvaneMainStyle::RolesFor(mColorScheme)));
}

QString CorvaneGUI::GroupBoxStyle(bool expanded)
{
    return CorvaneMainStyle::GroupBox(mColorScheme, expanded);
}

void CorvaneGUI::StyleGroupBox(QGroupBox* box, bool expanded)
{
    const QString sheet = GroupBoxStyle(expanded);
    if (box->styleSheet() != sheet)
        box->setStyleSheet(sheet);
}

void CorvaneGUI::OnToggleGroupBox(QGroupBox* box, QWidget* content)
{
    if (!box)
        return;
    if (!content) {
        // The content is the first item of the box's layout, when a widget.
        QLayout* layout = box->layout();
        QLayoutItem* first = layout && layout->count() > 0 ? layout->itemAt(0) : nullptr;
        content = first ? first->widget() : nullptr;
        if (!content)
            return;
    }
    // isHidden, not isVisible: the box may itself be off screen.
    const bool wasOpen = !content->isHidden();
    content->setVisible(!wasOpen);
    QString title = box->title();
    if (wasOpen)
        title.replace(QStringLiteral("[-]"), QStringLiteral("[+]"));
    else
        title.replace(QStringLiteral("[+]"), QStringLiteral("[-]"));
    box->setTitle(title);
    StyleGroupBox(box, !wasOpen);
}
