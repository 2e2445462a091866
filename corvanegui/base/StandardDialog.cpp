#include "StandardDialog.h"

#include "CorvanePrompt.h"
#include "CorvaneTonePlayer.h"
#include "CorvaneTones.h"
#include "CorvaneWindowPlacement.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "ui_StandardDialog.h"

#include <QCoreApplication>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QWindow>

namespace {
const char* const kShowWhere = "int StandardDialog::Show(StandardDialog::DialogType, QString, QString, bool, bool, "
                               "bool, bool, QString, QString, int)";

// What a window manager's frame takes before the dialog was first shown
// and its own frame is known: a title bar and borders.
const QSize kFrameGuess(16, 48);

void LogDebug(const QString& text)
{
    VexaLogger::Log(int(gAppID), VexaLogger::LOG_DEBUG, text, QLatin1String(kShowWhere), false);
}
} // namespace

StandardDialog::StandardDialog(QWidget* parent) : QDialog(parent), mUi(new Ui_StandardDialog)
{
    mUi->setupUi(this);
    // The installed tone beside the program when there is one, else the
    // bundle's copy, so an alert always sounds.
    mSoundPath = CorvaneTones::Path(QLatin1String(CorvaneTones::StartTone));
    SetupUI();
    Connect();
}

StandardDialog::~StandardDialog()
{
    const QList<QObject*> children = findChildren<QObject*>();
    for (QObject* child : children)
        disconnect(child, nullptr, this, nullptr);
}

void StandardDialog::SetupUI()
{
    setWindowTitle(tr("Corvane Error"));
    mDefaultIconPending = true;
    mDefaultButtonsPending = true;
}

void StandardDialog::Connect()
{
    connect(mUi->btnBx_Btns, &QDialogButtonBox::accepted, this, &StandardDialog::OnOkButtonClicked);
    // Any other button (No of a question) ends the showing like Escape.
    connect(mUi->btnBx_Btns, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Each tone starts the wait for the next, so a tone that sounds late is never followed by one too soon.
    mSoundTimer.setSingleShot(true);
    connect(&mSoundTimer, &QTimer::timeout, this, &StandardDialog::OnSoundTimer);
}

int StandardDialog::Show(DialogType type, QString title, QString text, bool modal, bool showNeverShow,
                         bool showAlways, bool showInput, QString inputLabel, QString inputText, int buttons)
{
    LogDebug(QStringLiteral("Begin..."));
    LogDebug(QStringLiteral("Dialog title[%1]").arg(title));
    if (mBusy && !mListsMessages)
        return 0;
    if (!mShowFlags.contains(title))
        mShowFlags.insert(title, true);
    if (!mShowFlags.value(title))
        return 0;
    if (mListsMessages)
        text = ListMessage(title, text);
    if (mBusy) {
        // The box waits for the user already: it shows the new message too.
        SetText(text);
        FitToScreen();
        return 0;
    }
    LogDebug(QStringLiteral("Showing msg..."));

    switch (type) {
    case ErrorDialog:
        SetIcon(QIcon(QStringLiteral(":/corvane_global/gfx-common-prog-error.png")));
        break;
    case WarningDialog:
    case QuestionDialog:
        SetIcon(QIcon(QStringLiteral(":/corvane_global/gfx-common-prog-warn.png")));
        break;
    case InformationDialog:
        SetIcon(QIcon(QStringLiteral(":/corvane_global/gfx-common-prog-info.png")));
        break;
    }
    SetTitle(title);
    SetText(text);
    if (buttons == -1)
        SetButtons(type == QuestionDialog ? int(QDialogButtonBox::Ok | QDialogButtonBox::No)
                                          : int(QDialogButtonBox::Ok));
    else
        SetButtons(buttons);

    mUi->label_InputLabel->setText(inputLabel);
    mUi->label_InputLabel->setVisible(!inputLabel.isEmpty());
    mUi->lineEdit->setText(inputText);
    mUi->widget_InputBox->setVisible(showInput);
    mUi->widget_NeverShow->setVisible(showNeverShow);
    mUi->widget_Always->setVisible(showAlways);

    // Shrinks to the smallest size that fits the content and the screen.
    FitToScreen();
    resize(10, 10);
    updateGeometry();
    QCoreApplication::processEvents();

    int result = 0;
    if (type == QuestionDialog || modal) {
        mBusy = true;
        CorvanePrompt* prompt = mPrompt ? mPrompt : CorvanePrompt::Current();
        result = prompt->Exec(this);
        mBusy = false;
        // Answered without showing (a scripted prompt): nothing is left up.
        if (!isVisible())
            mListed.clear();
    } else {
        show();
        raise();
    }
    LogDebug(QStringLiteral("...End"));
    return result;
}

QString StandardDialog::ListMessage(const QString& title, const QString& text)
{
    for (int i = 0; i < mListed.size(); ++i)
        if (mListed[i].title == title && mListed[i].text == text)
            mListed.removeAt(i--);
    mListed.prepend({title, text});
    int ofTitle = 0;
    for (int i = 0; i < mListed.size(); ++i)
        if (mListed[i].title == title && ++ofTitle > ListedPerTitle)
            mListed.removeAt(i--);
    if (mListed.size() == 1)
        return text;
    // Each message under its title, in one rich text: a plain one keeps its
    // lines and spaces.
    QStringList parts;
    for (const Message& m : qAsConst(mListed))
        parts << QStringLiteral("<b>%1</b><br>%2")
                     .arg(m.title.toHtmlEscaped(),
                          Qt::mightBeRichText(m.text) ? m.text : Qt::convertFromPlainText(m.text, Qt::WhiteSpacePre));
    return parts.join(QStringLiteral("<hr>"));
}

QString StandardDialog::InputText() const
{
    return mUi->lineEdit->text();
}

void StandardDialog::ClearInput()
{
    mUi->lineEdit->clear();
}

bool StandardDialog::ShowFlag(QString title) const
{
    return mShowFlags.value(title, true);
}

void StandardDialog::SetShowFlag(QString title, bool show)
{
    mShowFlags.insert(title, show);
}

QStringList StandardDialog::ShowFlags() const
{
    return mShowFlags.keys();
}

bool StandardDialog::AlwaysFlag(QString title) const
{
    return mAlwaysFlags.value(title, false);
}

void StandardDialog::SetAlwaysFlag(QString title, bool always)
{
    mAlwaysFlags.insert(title, always);
}

QStringList StandardDialog::AlwaysFlags() const
{
    return mAlwaysFlags.keys();
}

void StandardDialog::SetSoundActive(bool on)
{
    mSoundActive = on;
    if (on)
        mSoundTimer.start(SoundPeriodMsec);
    else
        mSoundTimer.stop();
}

void StandardDialog::OnSoundTimer()
{
    if (!mSoundActive)
        return;
    CorvaneTonePlayer* player = mTonePlayer ? mTonePlayer.data() : CorvaneTonePlayer::Current();
    player->Play(mSoundPath);
    mSoundTimer.start(SoundPeriodMsec);
}

void StandardDialog::OnOkButtonClicked()
{
    mSoundTimer.stop();
    if (mUi->checkBox_NeverShow->isChecked())
        mShowFlags.insert(windowTitle(), false);
    if (mUi->checkBox_Always->isChecked())
        mAlwaysFlags.insert(windowTitle(), true);
    mUi->checkBox_NeverShow->setChecked(false);
    mUi->checkBox_Always->setChecked(false);
    // Hiding ends a running modal loop without accepting it.
    hide();
    emit DialogAccepted();
}

void StandardDialog::SetIcon(QIcon icon)
{
    mDefaultIconPending = false;
    mUi->label_Icon->setPixmap(icon.pixmap(mUi->label_Icon->size(), QIcon::Normal, QIcon::Off));
}

void StandardDialog::SetDefaultIcon()
{
    SetIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical));
}

void StandardDialog::setVisible(bool visible)
{
    if (visible) {
        if (mDefaultIconPending)
            SetDefaultIcon();
        if (mDefaultButtonsPending)
            SetButtons(QDialogButtonBox::Ok);
    }
    QDialog::setVisible(visible);
    if (!visible) {
        // Closed: the messages were read.
        mListed.clear();
        return;
    }
    // Wherever it was put (beside its parent, where it stood last), the
    // whole box stays on the screen, its buttons with it.
    const QRect frame = frameGeometry();
    if (frame.size() != size())
        mFrameExtra = frame.size() - size();
    CorvaneWindowPlacement::MoveFrame(this, CorvaneWindowPlacement::Inside(frame, AvailableArea()));
}

void StandardDialog::SetShowWithoutActivating(bool on)
{
    setAttribute(Qt::WA_ShowWithoutActivating, on);
    // The attribute reaches the native window only when it is made; one
    // made by an earlier showing takes it from its own property.
    if (QWindow* window = windowHandle())
        window->setProperty("_q_showWithoutActivating", on);
}

QRect StandardDialog::AvailableArea() const
{
    return CorvaneWindowPlacement::AvailableArea(this);
}

void StandardDialog::FitToScreen()
{
    QScrollArea* area = mUi->scrollArea_Text;
    QLabel* label = mUi->label_Text;
    label->setWordWrap(false);
    QSize text = label->sizeHint();
    if (text.width() > TextWidthMost) {
        label->setWordWrap(true);
        text = QSize(TextWidthMost, label->heightForWidth(TextWidthMost));
    }
    const QSize room = AvailableArea().size() - (mFrameExtra.isValid() ? mFrameExtra : kFrameGuess);
    // The text's area as large as the text; what the rest of the box takes
    // beside and below it then follows from the layout.
    area->setMinimumSize(text);
    ActivateLayouts();
    const QSize rest = layout()->totalMinimumSize() - text;
    if (room.isEmpty())
        return;
    const QSize most = (room - rest).expandedTo(QSize(1, 1));
    const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    QSize fit = text.boundedTo(most);
    // A scroll bar across one side takes room from the other.
    if (fit.height() < text.height())
        fit.setWidth(qMin(text.width() + bar, most.width()));
    if (fit.width() < text.width())
        fit.setHeight(qMin(text.height() + bar, most.height()));
    area->setMinimumSize(fit);
    area->verticalScrollBar()->setValue(0);
    area->horizontalScrollBar()->setValue(0);
    ActivateLayouts();
}

void StandardDialog::ActivateLayouts()
{
    // Inner first: each container's layout sets the minimum size that the
    // layout around it reads, which a posted layout request would bring
    // only after the resize that follows.
    for (QWidget* w : {mUi->widget_Right, mUi->widget_Main, static_cast<QWidget*>(this)})
        w->layout()->activate();
}

void StandardDialog::SetTitle(QString title)
{
    setWindowTitle(title);
}

void StandardDialog::SetText(QString text)
{
    mUi->label_Text->setText(text);
}

void StandardDialog::UpdateText(QString text)
{
    mUi->label_Text->setText(text);
}

QString StandardDialog::GetText() const
{
    return mUi->label_Text->text();
}

void StandardDialog::SetButtons(int buttons)
{
    mDefaultButtonsPending = false;
    mUi->btnBx_Btns->setStandardButtons(QDialogButtonBox::StandardButtons(buttons));
}

QWidget* StandardDialog::MainWidget() const
{
    return mUi->widget_Main;
}

QCheckBox* StandardDialog::NeverShowBox() const
{
    return mUi->checkBox_NeverShow;
}

QCheckBox* StandardDialog::AlwaysBox() const
{
    return mUi->checkBox_Always;
}

QDialogButtonBox* StandardDialog::ButtonBox() const
{
    return mUi->btnBx_Btns;
}

QLineEdit* StandardDialog::InputLine() const
{
    return mUi->lineEdit;
}

QLabel* StandardDialog::InputLabel() const
{
    return mUi->label_InputLabel;
}

QLabel* StandardDialog::IconLabel() const
{
    return mUi->label_Icon;
}

QWidget* StandardDialog::InputArea() const
{
    return mUi->widget_InputBox;
}

QWidget* StandardDialog::NeverShowArea() const
{
    return mUi->widget_NeverShow;
}

QWidget* StandardDialog::AlwaysArea() const
{
    return mUi->widget_Always;
}
