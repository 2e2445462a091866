/*
 * Builds a column of radio buttons from a word array once and leaves them alone afterwards. Both
 * constructors only store the mirrors and hand their own signature text to Init(), which checks
 * the list, sets up the form, fills it through SetupUI() and connects the mirrors last. SetupUI()
 * needs both the form and a first mirror, so that order is fixed.
 */
#include "VexaWordArrayView.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaWordArrayControl.h"
#include "ui_VexaWordArrayView.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr int kError = 1;

} // namespace

VexaWordArrayView::VexaWordArrayView(VexaCache* cache, VexaWordArrayControl* control, QWidget* parent,
                                     QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings), mControls({control}), mButtons(new QButtonGroup(this))
{
    Init(QStringLiteral(
        "VexaWordArrayView::VexaWordArrayView(VexaCache *, VexaWordArrayControl *, QWidget *, QMap<QString, QVariant>)"));
}

VexaWordArrayView::VexaWordArrayView(VexaCache* cache, QList<VexaWordArrayControl*> controls, QWidget* parent,
                                     QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings), mControls(controls), mButtons(new QButtonGroup(this))
{
    Init(QStringLiteral("VexaWordArrayView::VexaWordArrayView(VexaCache *, QList<VexaWordArrayControl *>, QWidget *, "
                        "QMap<QString, QVariant>)"));
}

VexaWordArrayView::~VexaWordArrayView() = default;

// One check serves both constructors: a single null control arrives as a list of one null entry,
// which is not empty but contains null.
void VexaWordArrayView::Init(const QString& location)
{
    // A null entry anywhere would be read (the first) or connected.
    if (mControls.isEmpty() || mControls.contains(nullptr)) {
        const QString message = tr("VexaWordArrayControl arg was NULL!");
        VexaCache::RLog(kError, message, location);
        throw CorvaneException(message, location);
    }
    mUi = std::make_unique<Ui_VexaWordArrayView>();
    mUi->setupUi(this);
    SetupUI();
    Connect();
}

void VexaWordArrayView::SetupUI()
{
    auto* layout = qobject_cast<QVBoxLayout*>(mUi->widget_Main->layout());
    if (!layout) {
        layout = new QVBoxLayout(mUi->widget_Main);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
    }
    const QList<quint16> words = mControls.first()->Words();
    // The id is the index, not the word, so equal words stay distinct: 7, 7, 9 give ids 0, 1, 2
    // labelled 7, 7 and 9.
    for (int i = 0; i < words.size(); ++i) {
        auto* button = new QRadioButton(QStringLiteral("%1").arg(words[i]), this);
        layout->addWidget(button);
        mButtons->addButton(button, i);
    }
    // Takes up the spare height, so the buttons stay together at the top.
    layout->addStretch(1);
    // The title is still empty here, so this hides the title bar until SetTitle() gets a text.
    SetTitle(mTitle);
}

void VexaWordArrayView::Connect()
{
    for (VexaWordArrayControl* control : qAsConst(mControls))
        connect(control, &VexaPropertyControl::PropertyChanged, this, &VexaWordArrayView::PropertyChanged);
}

void VexaWordArrayView::SetTitle(QString title)
{
    mTitle = title;
    mUi->widget_TB->setVisible(!title.isEmpty());
    mUi->label_Title->setText(title);
}

QWidget* VexaWordArrayView::TitleBar() const
{
    return mUi->widget_TB;
}

void VexaWordArrayView::PropertyChanged() {}

QMap<QString, QVariant> VexaWordArrayView::Settings() const
{
    return QMap<QString, QVariant>();
}

void VexaWordArrayView::LoadSettings(QMap<QString, QVariant>) {}
