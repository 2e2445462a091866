// A one-line editor that sits in a popup menu as the widget of a
// QWidgetAction: a label, the field with a reset-to-default button, a
// second label, an optional Cancel and an Ok button. It reports through its
// action: Ok or Return sets the action's "cancel" property to false and its
// "lineEditValue" property to the text, Cancel sets "cancel" to true, and
// both then trigger the action, so the menu's owner handles every entry in
// its one handler of triggered actions.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QLineEdit;
class QPushButton;
class QWidgetAction;
class Ui_CorvaneMenuLineEdit;

class CorvaneMenuLineEdit : public QWidget
{
    Q_OBJECT
public:
    static const char* const QObjectProperty_Cancel;      // "cancel"
    static const char* const QObjectProperty_ActionText;  // "lineEditValue"

    // Throws CorvaneException for a null action.
    CorvaneMenuLineEdit(QWidgetAction* action, QString preText, QString postText, QString initialText,
                        QString defaultText, QString cancelText, QString acceptText, QWidget* parent = nullptr);
    ~CorvaneMenuLineEdit() override;

    void SetupUI();
    void ConnectSignalsAndSlots();

    // The form's widgets, for the owner's focus handling and for tests.
    QLineEdit* LineEdit() const;
    QPushButton* AcceptButton() const;
    QPushButton* CancelButton() const;
    QPushButton* ResetButton() const;

public slots:
    void OnTextChanged(QString newText);
    void OnReturnPressed();
    void OnResetClicked();
    void OnCancelClicked();
    void OnAcceptClicked();

private:
    QWidgetAction* mAction;
    QString mPreText;
    QString mPostText;
    QString mInitialText;
    QString mDefaultText;
    QString mCancelText;
    QString mAcceptText;
    std::unique_ptr<Ui_CorvaneMenuLineEdit> mUi;
};
