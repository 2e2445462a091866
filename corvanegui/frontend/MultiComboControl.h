// Keeps several combo boxes and several combo-box properties (one setting of
// several front ends, with one item list) in step: Update() shows the
// properties' common current item in every combo box without keyboard
// focus, or the last entry, the placeholder, while they disagree; a choice
// in any combo box is sent to every property as a config request (a copy of
// its packet with only the current item changed, address mode 0). The
// combo boxes follow once the instruments acknowledge and Update() runs
// again.
//
// The combo boxes are not owned; one that is destroyed drops out. The
// control is copyable, so that containers hold it by value: a copy has no
// parent and makes its own connections. GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

class QComboBox;
class VexaCache;

class MultiComboControl : public QObject
{
    Q_OBJECT
public:
    MultiComboControl() = default;
    MultiComboControl(VexaCache* cache, QList<quint32> props, QStringList items, QList<QComboBox*> combos,
                      QObject* parent = nullptr);
    MultiComboControl(const MultiComboControl& other);
    MultiComboControl& operator=(const MultiComboControl& other);
    ~MultiComboControl() override;

    void Update();
    QList<quint32> ComboProps() const { return mProps; }
    QStringList Items() const { return mItems; }
    QList<QComboBox*> Combos() const { return mCombos; }

public slots:
    void OnCurIdxChanged(int curr);
    void OnComboDestroyed();

private:
    void Connect();
    void Disconnect();
    // The property's Current Item read in place; -1 when the cache holds no
    // whole combo box there.
    int CurrentItem(quint32 guid) const;

    VexaCache* mCache = nullptr;
    QList<quint32> mProps;
    QStringList mItems;
    QList<QComboBox*> mCombos;
    bool mUpdating = false;
};
