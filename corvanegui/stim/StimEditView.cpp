#include "StimEditView.h"

#include "GLFramebufferText.h"
#include "StimEditGL.h"
#include "ui_StimEditView.h"

#include <QHBoxLayout>

namespace {

const QString MainContentsStyle = QStringLiteral(
    "QWidget#widget_MainContents\n{\n    background-color: rgb(0,0,0);\n    border: 1px solid rgb(0,0,0);\n"
    "    border-radius: 6px;\n}\n");

} // namespace

StimEditView::StimEditView(VexaCache* cache, StimScore* score, bool runTimer, QWidget* parent,
                           QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings), ui(std::make_unique<Ui_StimEditView>())
{
    ui->setupUi(this);
    // Double-buffered: a single-buffered child window makes a software driver
    // read the window back before every paint, and Mesa's crashes doing so;
    // with whole frames drawn on every paint a double buffer never shows a
    // stale one.
    mGL = new StimEditGL(Cache(), score, KeptPictureGLFormat(), runTimer, this, settings);
    SetupUI();
    Connect();
}

StimEditView::~StimEditView()
{
    DisconnectChildren();
}

QMap<QString, QVariant> StimEditView::Settings() const
{
    return mGL->Settings();
}

void StimEditView::SetupUI()
{
    ui->widget_MainContents->setStyleSheet(MainContentsStyle);
    ui->horizontalLayout_2->addWidget(mGL);
}

void StimEditView::Connect()
{
    connect(mGL, &StimEditGL::SelectionChanged, this, &StimEditView::SelectionChanged, Qt::UniqueConnection);
}

bool StimEditView::SetItems(QList<StimItem> items)
{
    return mGL->SetItems(items);
}

void StimEditView::SelectItems(QList<StimItem> items)
{
    mGL->SelectItems(items);
}

int StimEditView::RemoveItems(QList<StimItem> items)
{
    mGL->RemoveItems(items);
    return mGL->Channels().size();
}

bool StimEditView::Update(bool)
{
    mGL->Update();
    return true;
}

void StimEditView::ManualUpdate()
{
    mGL->ManualUpdate();
}
