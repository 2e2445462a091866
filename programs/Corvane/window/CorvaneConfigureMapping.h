// The channel-map editor "Configure Signal Mapping": every input channel of
// every processor with the mapped name its "User Specified Label" carries,
// in the row order the labels record. The user renames, reorders and
// removes rows; Apply hands the complete label texts to the owner (the main
// window writes them to processor 1), Save writes an electrode map file.
//
// The static side is the user's map folder, filled with the sample maps of
// the resources, and the header text that written map files carry; the
// main window uses it before any editor exists.
//
// GUI thread only. Every box and the save dialog go through the current
// CorvanePrompt. The dialog reads the cache (not owned) by snapshot copies
// and writes nothing to the instruments itself. Its owner keeps it as a
// child and forgets it on ConfigureMappingClosing.
#pragma once

#include <QDialog>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

class QAction;
class QCloseEvent;
class QDateTime;
class QLocale;
class QTableWidgetItem;
class Ui_CorvaneConfigureMapping;
class VexaCache;

class CorvaneConfigureMapping : public QDialog
{
    Q_OBJECT
public:
    // One channel as read from its physical channel descriptor.
    struct ConfigureMapData
    {
        quint32 guid = 0;
        QString inputLabel;  // the descriptor's Default Label
        QString mapName;     // [group.]name; empty = unmapped
        QString extraText;   // the label after its first blank, trimmed
        int order = 0;       // sort key (label item 2)
        quint8 port = 0;
        quint8 frontEnd = 0;
        quint16 pin = 0;
        QString viewCoords;  // item 1
        QString mapX, mapY, mapWidth, mapHeight;                   // items 3-6
        QString greenLimit, yellowLimit, redLimit, blackLimit;     // items 7-10
        QString headX, headY, headWidth, headHeight, headOptions;  // items 11-15
    };

    // The instrument's label field holds 127 characters and a NUL.
    static constexpr int MaxLabelChars = 127;

    CorvaneConfigureMapping(QWidget* parent, VexaCache* cache, bool autoLoad, bool frontEndsOnly);
    ~CorvaneConfigureMapping() override;

    // ---- Map folder and header (shared with the main window) ----
    // The map folder: <home>/Corvane/mapFiles.
    static QString mBaseDir;
    // The resource map header and whether it was read.
    static QString mHeaderText;
    static bool mValidHeader;
    // Reads the header, creates the map folder and copies the sample maps
    // missing from it; true when the folder exists and nothing failed.
    static bool CreateMapFolder();
    // Copies every sample map missing from the folder; existing files are
    // never overwritten. True when nothing failed.
    static bool CopyMissingMapFiles();
    // The whole text of a file (or resource) read in text mode.
    static bool ReadTextFileToQString(QString path, QString& text);

    // ---- Labels and map-file lines (no dialog needed) ----
    // A record from a user label text: mapped name, extra text and items;
    // order stays as given when the label has no extra text.
    static void ParseUserLabel(const QString& userLabel, ConfigureMapData& record);
    // The label text Apply sends for a record at row index row.
    static QString BuildLabelText(const ConfigureMapData& record, int row);
    // One entry line of a map file, with its line end.
    static QString BuildMapOutputLine(const ConfigureMapData& record);
    // The front-end hardware address text "p.P.s.nnn".
    static QString BuildPinName(const ConfigureMapData& record);
    // The first comment line of a saved map, in a locale's month names.
    static QString SavedLine(const QDateTime& when, const QLocale& locale);

    // The first style sheet goes to the table; the others are not used.
    void ConfigureStyleSheets(QString table, QString second, QString third, QString fourth);

public slots:
    // Lists the channels not listed yet after the rows, reads them and
    // rebuilds the table without selection.
    void OnAddToTable(QVector<quint32> vec);

signals:
    void ConfigureMappingClosing(int state);
    void ApplyMapData(QHash<quint32, QString>& mappedChans);
    void ForceResetMap();

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    void accept() override;
    void reject() override;

protected slots:
    void OnActionMoveOneRowUp();
    void OnActionMoveOneRowDown();
    void OnActionMoveRowsToTop();
    void OnActionMoveRowsToBottom();
    void OnActionRemoveSelections();
    void OnActionClearMap();
    void OnActionResetMap();
    void OnActionSave();
    void OnActionApply();
    void OnTableItemChanged(QTableWidgetItem* item);

protected:
    enum class Move { Up, Down, Top, Bottom };

    void SetupUI();
    void Connect(bool on);
    bool AutoLoadSignalData();
    void RefreshSignalData(bool reload);
    void UpdateTable(const QVector<quint32>* select);
    bool HasValidGroupName(QString name);
    bool OkToExit();
    void ActionApply(bool promptSave);
    // Ends an edit still open in the table, storing its text as a typed
    // name; Save and Apply call it first.
    void CommitOpenEditor();
    int GetSelectedIndexVec(QVector<int>& rows) const;
    void GetSelectedGuids(const QVector<int>& rows, QVector<quint32>& guids) const;
    static QString GetMapExtraDataAt(int index, const QStringList& parts);
    void MoveRows(Move how);
    void ActionSave(bool offerApply);
    bool WriteMapFile(QString path, bool commentUnmapped);
    // The record as read from the cache (record.order, the default sort
    // key, is kept unless the label gives one); false when the GUID is no
    // input channel to list.
    bool ReadRecord(quint32 guid, ConfigureMapData& record) const;
    // A typed name made storable: every character a label item cannot
    // carry becomes '_'.
    static QString CleanMapName(const QString& typed);
    // No record, or a descriptor that could not be read: no pin to name.
    bool IsUnreadable(quint32 guid) const;

    VexaCache* mCache = nullptr;
    bool mAutoLoad = false;
    bool mFrontEndsOnly = false;
    QVector<quint32> mGuidVec;
    QMap<quint32, ConfigureMapData> mMapData;
    bool mIgnoreItemChanges = false;
    bool mModified = false;
    bool mApplied = true;

    Ui_CorvaneConfigureMapping* mUi = nullptr;
    QAction* mActionSave = nullptr;
    QAction* mActionApply = nullptr;
    QAction* mActionReset = nullptr;
    QAction* mActionUp = nullptr;
    QAction* mActionDown = nullptr;
    QAction* mActionTop = nullptr;
    QAction* mActionBottom = nullptr;
    QAction* mActionRemove = nullptr;
};
