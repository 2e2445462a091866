// Base of the widget library's panels and views: a QWidget built with the
// process's property cache and a settings map from its owner, with hooks
// for saving and applying settings and for the owner's periodic update.
// A null cache is refused by throwing CorvaneException.
#pragma once

#include <QMap>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QWidget>

class QFrame;
class VexaCache;

class CorvaneWidget : public QWidget
{
    Q_OBJECT
public:
    CorvaneWidget(VexaCache* cache, QWidget* parent, QMap<QString, QVariant> settings);
    ~CorvaneWidget() override;

    // The settings the owner saves for this widget; the base has none.
    virtual QMap<QString, QVariant> Settings() const;
    // Applies a settings map; the base does nothing.
    virtual void LoadSettings(QMap<QString, QVariant> settings);

    void Connect() {}

    VexaCache* Cache() const { return mCache; }
    QUuid Uuid() const { return mUuid; }
    qint64 CreationTime() const { return mCreationTime; }
    QMap<QString, QVariant> Options() const { return mSettings; }

    // Sunken separator lines; a size of 1 or more fixes the line's length.
    static QFrame* NewVLine(QWidget* parent, int size);
    static QFrame* NewHLine(QWidget* parent, int size);

public slots:
    // The owner's periodic refresh; true when it succeeded. The base does
    // nothing and succeeds.
    virtual bool Update(bool force);
    bool Update() { return Update(false); }

protected:
    // Cuts every connection from this widget's descendants to it. A derived
    // destructor calls it first: Qt deletes the children only later, in
    // ~QWidget, and a field losing its focus then (editingFinished) must not
    // reach a slot of a class already destroyed.
    void DisconnectChildren();

    qint64 mCreationTime;
    QUuid mUuid;
    VexaCache* mCache;
    QMap<QString, QVariant> mSettings;
};
