// The channel-map editor's file side that the main program needs at start:
// the user's map folder, filled with the sample electrode maps of the
// resources, and the header text that written map files carry. The editor
// itself joins this class later.
#pragma once

#include <QString>

class CorvaneConfigureMapping
{
public:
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
};
