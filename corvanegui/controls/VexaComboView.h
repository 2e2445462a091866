// A title and a combo box that show and set one enumerated (combo-box)
// instrument property through one or several VexaComboControl mirrors. With
// several mirrors whose properties offer the same items (one setting of
// several front ends), a choice is handed to every mirror, and while their
// current items disagree the combo box shows an extra last entry "-". The
// view never changes a property: each mirror's SetCurrentIdx sends the
// request, and the view follows the acknowledgement through the mirrors'
// PropertyChanged(). Programmatic index changes (refills, refreshes) send
// nothing and emit no IndexChanged.
//
// GUI thread only. The mirrors belong to the caller and should outlive the
// view or be unbound by SetControls first; one destroyed while bound is
// skipped.
#pragma once

#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class Ui_VexaComboView;
class VexaComboControl;

class VexaComboView : public QWidget
{
    Q_OBJECT
public:
    static const char* const MixedText;  // "-"

    // Throw CorvaneException for a null control or an empty list.
    VexaComboView(VexaComboControl* control, QString title, QWidget* parent = nullptr);
    VexaComboView(QList<VexaComboControl*> controls, QString title, QWidget* parent = nullptr);
    ~VexaComboView() override;

    // Rebinds the view; an empty list is refused (logged), controls whose
    // items differ are bound but leave the entries as they were (logged).
    void SetControls(QList<VexaComboControl*> controls);
    void SetConnectedToWidget(bool on);
    void SetConnectedToControls(bool on);
    // Shows the controls' common entry (or "-") and emits ValueChanged.
    void UpdateUI();
    QString CurrentText() const;
    QList<VexaComboControl*> Controls() const;

    // The form's widgets.
    QLabel* Label() const;
    QComboBox* ComboBox() const;

signals:
    // After every refresh: the int or float value behind the first
    // control's current item in shared memory, or null.
    void ValueChanged(const void* val);
    // The user chose an entry.
    void IndexChanged(int index);

public slots:
    void HandlePropertyChange();
    // Asks every control to re-read its property.
    void Update();

private:
    void Init(QList<VexaComboControl*> controls);
    void SetupUI();
    void Connect();
    VexaComboControl* First() const;

    QList<QPointer<VexaComboControl>> mControls;
    QString mTitle;
    std::unique_ptr<Ui_VexaComboView> mpUi;
};

// ValueChanged's argument, for queued connections and spies.
Q_DECLARE_METATYPE(const void*)
