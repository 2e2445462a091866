/*
 * Holds a set of plain values with defaults and member-by-member copying. The constructors set
 * every field to its default first, and the copying ones then go through CopyOther.
 */
#include "FileSaveSettings.h"

FileSaveSettings::FileSaveSettings()
{
    SetToDefaults();
}

// The cast picks the const overload. Without it the non-const argument would select this same
// constructor again, and it would delegate to itself.
FileSaveSettings::FileSaveSettings(FileSaveSettings& other) : FileSaveSettings(static_cast<const FileSaveSettings&>(other))
{
}

FileSaveSettings::FileSaveSettings(const FileSaveSettings& other)
{
    SetToDefaults();
    CopyOther(other);
}

FileSaveSettings::FileSaveSettings(FileSaveSettings* other) : FileSaveSettings(static_cast<const FileSaveSettings*>(other))
{
}

FileSaveSettings::FileSaveSettings(const FileSaveSettings* other)
{
    // Defined scalars even when there is nothing to copy.
    SetToDefaults();
    CopyOther(other);
}

// The scalars have no initializers in the class, so a new field needs a line here and another in
// CopyOther; otherwise it starts undefined or is lost in a copy.
void FileSaveSettings::SetToDefaults()
{
    firstNumber = 0;
    firstText.clear();
    secondText.clear();
    firstFlag = true;
    secondNumber = 1;
    thirdNumber = 4;
    fourthNumber = 0;
    secondFlag = false;
    thirdFlag = false;
    fifthNumber = 0;
    fourthFlag = false;
    realValue = 100.0f;
    sixthNumber = 0;
    thirdText.clear();
    numberList.clear();
}

void FileSaveSettings::CopyOther(const FileSaveSettings& other)
{
    firstNumber = other.firstNumber;
    firstText = other.firstText;
    secondText = other.secondText;
    firstFlag = other.firstFlag;
    secondNumber = other.secondNumber;
    thirdNumber = other.thirdNumber;
    fourthNumber = other.fourthNumber;
    secondFlag = other.secondFlag;
    thirdFlag = other.thirdFlag;
    fifthNumber = other.fifthNumber;
    fourthFlag = other.fourthFlag;
    realValue = other.realValue;
    sixthNumber = other.sixthNumber;
    thirdText = other.thirdText;
    numberList = other.numberList;
}

void FileSaveSettings::CopyOther(const FileSaveSettings* other)
{
    if (other)
        CopyOther(*other);
}

FileSaveSettings& FileSaveSettings::operator=(const FileSaveSettings& other)
{
    if (&other != this)
        CopyOther(other);
    return *this;
}

void FileSaveSettings::Update() {}
