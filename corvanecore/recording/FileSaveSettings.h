// A plain value record of recording settings, exported for callers that want
// one; the recordings themselves keep their settings in the saver property
// block.
#pragma once

#include <QList>
#include <QString>

class FileSaveSettings
{
public:
    FileSaveSettings();
    FileSaveSettings(FileSaveSettings& other);
    FileSaveSettings(const FileSaveSettings& other);
    // A null pointer gives the defaults.
    FileSaveSettings(FileSaveSettings* other);
    FileSaveSettings(const FileSaveSettings* other);

    void SetToDefaults();
    void CopyOther(const FileSaveSettings& other);
    // Nothing for a null pointer.
    void CopyOther(const FileSaveSettings* other);
    FileSaveSettings& operator=(const FileSaveSettings& other);
    void Update();

    int firstNumber;
    QString firstText;
    QString secondText;
    bool firstFlag;
    int secondNumber;
    int thirdNumber;
    int fourthNumber;
    bool secondFlag;
    bool thirdFlag;
    int fifthNumber;
    bool fourthFlag;
    float realValue;
    int sixthNumber;
    QString thirdText;
    QList<quint32> numberList;
};
