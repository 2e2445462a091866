/*
 * Fills the form from the constructor's texts and turns clicks and Return into property writes on
 * the action, followed by a trigger. The controls are filled before they are connected, so the
 * initial text reaches no slot. From then on the Accept button is enabled only while the field
 * holds text, and Return obeys the same rule. Both outcomes leave through one action, told apart
 * by its cancel property.
 */
#include "CorvaneMenuLineEdit.h"

#include "CorvaneException.h"
#include "ui_CorvaneMenuLineEdit.h"

#include <QWidgetAction>

const char* const CorvaneMenuLineEdit::QObjectProperty_Cancel = "cancel";
const char* const CorvaneMenuLineEdit::QObjectProperty_ActionText = "lineEditValue";

CorvaneMenuLineEdit::CorvaneMenuLineEdit(QWidgetAction* action, QString preText, QString postText,
                                         QString initialText, QString defaultText, QString cancelText,
                                         QString acceptText, QWidget* parent)
    : QWidget(parent),
      mAction(action),
      mPreText(preText),
      mPostText(postText),
      mInitialText(initialText),
      mDefaultText(defaultText),
      mCancelText(cancelText),
      mAcceptText(acceptText),
      mUi(new Ui_CorvaneMenuLineEdit)
{
    // The slots use mAction without a check, so null is refused before the form is built.
    if (!action) {
        throw CorvaneException(
            QStringLiteral("ERROR: [%1] - QWidgetAction * argument was NULL")
                .arg(QStringLiteral("CorvaneMenuLineEdit::CorvaneMenuLineEdit(QWidgetAction *, QString, QString, "
                                    "QString, QString, QString, QString, QWidget *)")),
            QString());
    }
    mUi->setupUi(this);
    SetupUI();
    ConnectSignalsAndSlots();
}

CorvaneMenuLineEdit::~CorvaneMenuLineEdit()
{
    // The field may lose its focus while Qt deletes it, after this class is gone.
    const QList<QObject*> children = findChildren<QObject*>();
    // The search is recursive, so controls nested in containers are cut off too.
    for (QObject* child : children)
        disconnect(child, nullptr, this, nullptr);
}

void CorvaneMenuLineEdit::SetupUI()
{
    mUi->lineEdit->setText(mInitialText);
    mUi->pushButton_Accept->setText(mAcceptText);
    mUi->pushButton_Cancel->setText(mCancelText);
    // textChanged is not connected yet, so the button's first state is set by hand.
    mUi->pushButton_Accept->setEnabled(!mUi->lineEdit->text().isEmpty());
    if (mCancelText.isEmpty())
        mUi->widget_CancelButtonContainer->hide();
    mUi->label_PreLineEdit->setText(mPreText);
    mUi->label_PreLineEdit->setVisible(!mPreText.isEmpty());
    mUi->label_PostLineEdit->setText(mPostText);
    mUi->label_PostLineEdit->setVisible(!mPostText.isEmpty());
}

// Must run only once, which the constructor does: a second call would double the connections, and
// one click would trigger the action twice.
void CorvaneMenuLineEdit::ConnectSignalsAndSlots()
{
    connect(mUi->lineEdit, &QLineEdit::textChanged, this, &CorvaneMenuLineEdit::OnTextChanged);
    connect(mUi->lineEdit, &QLineEdit::returnPressed, this, &CorvaneMenuLineEdit::OnReturnPressed);
    connect(mUi->pushButton_Reset, &QPushButton::clicked, this, &CorvaneMenuLineEdit::OnResetClicked);
    connect(mUi->pushButton_Cancel, &QPushButton::clicked, this, &CorvaneMenuLineEdit::OnCancelClicked);
    connect(mUi->pushButton_Accept, &QPushButton::clicked, this, &CorvaneMenuLineEdit::OnAcceptClicked);
}

QLineEdit* CorvaneMenuLineEdit::LineEdit() const
{
    return mUi->lineEdit;
}

QPushButton* CorvaneMenuLineEdit::AcceptButton() const
{
    return mUi->pushButton_Accept;
}

QPushButton* CorvaneMenuLineEdit::CancelButton() const
{
    return mUi->pushButton_Cancel;
}

QPushButton* CorvaneMenuLineEdit::ResetButton() const
{
    return mUi->pushButton_Reset;
}

void CorvaneMenuLineEdit::OnTextChanged(QString newText)
{
    mUi->pushButton_Accept->setEnabled(!newText.isEmpty());
}

void CorvaneMenuLineEdit::OnReturnPressed()
{
    // Return arrives even while the Accept button is disabled, so an empty field is refused here
    // too.
    if (!mUi->lineEdit->text().isEmpty())
        OnAcceptClicked();
}

void CorvaneMenuLineEdit::OnResetClicked()
{
    // A changed text also passes through OnTextChanged, so an empty default disables Accept.
    mUi->lineEdit->setText(mDefaultText);
}

void CorvaneMenuLineEdit::OnCancelClicked()
{
    // Set before activate, since directly connected handlers run inside that call. The text
    // property keeps the value of any earlier accept.
    mAction->setProperty(QObjectProperty_Cancel, true);
    mAction->activate(QAction::Trigger);
}

void CorvaneMenuLineEdit::OnAcceptClicked()
{
    // Written each time, because an earlier Cancel leaves the property true.
    mAction->setProperty(QObjectProperty_Cancel, false);
    mAction->setProperty(QObjectProperty_ActionText, mUi->lineEdit->text());
    mAction->activate(QAction::Trigger);
}
