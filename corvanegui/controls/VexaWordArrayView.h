// A display of the 16-bit words of a word-array property: one radio button
// per word, labelled with its value, in one exclusive group (ids 0, 1, 2 ...
// in word order), under a title bar shown only while the title is not
// empty. The words are read once, from the first of the given
// VexaWordArrayControl mirrors, when the view is built: choosing a button
// sends nothing, and later changes of the property leave the buttons as
// they are. Keeps no settings.
//
// GUI thread only. The mirrors belong to the caller.
#pragma once

#include "CorvaneWidget.h"

#include <QList>

#include <memory>

class QButtonGroup;
class Ui_VexaWordArrayView;
class VexaWordArrayControl;

class VexaWordArrayView : public CorvaneWidget
{
    Q_OBJECT
public:
    // Throw CorvaneException (logged first) for a null control, an empty
    // list or a list holding a null control.
    VexaWordArrayView(VexaCache* cache, VexaWordArrayControl* control, QWidget* parent = nullptr,
                      QMap<QString, QVariant> settings = QMap<QString, QVariant>());
    VexaWordArrayView(VexaCache* cache, QList<VexaWordArrayControl*> controls, QWidget* parent = nullptr,
                      QMap<QString, QVariant> settings = QMap<QString, QVariant>());
    ~VexaWordArrayView() override;

    QMap<QString, QVariant> Settings() const override;
    void LoadSettings(QMap<QString, QVariant> settings) override;

    void SetTitle(QString title);
    QString Title() const { return mTitle; }
    QButtonGroup* Buttons() const { return mButtons; }
    // The title bar.
    QWidget* TitleBar() const;

public slots:
    // The buttons keep the words read when the view was built.
    void PropertyChanged();

private:
    void Init(const QString& location);
    void SetupUI();
    void Connect();

    QString mTitle;
    QList<VexaWordArrayControl*> mControls;
    QButtonGroup* mButtons;
    std::unique_ptr<Ui_VexaWordArrayView> mUi;
};
