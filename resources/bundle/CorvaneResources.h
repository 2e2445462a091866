// CorvaneResources: the resource bundle every program of the suite carries
// (images, schemas, electrode maps, tones, the sample data set). The bundle
// registers itself when the library loads; a program that wants to be sure
// it is there before its first window calls qInitResources_CorvaneResources().
#pragma once

// Registers the bundle with Qt's resource system (safe to call again).
int qInitResources_CorvaneResources();

namespace CorvaneResources {
// Images, schemas, maps, tones and the map header.
constexpr const char GlobalPrefix[] = ":/corvane_global/";
// The sample data set copied into the user's home folder.
constexpr const char SampleDataPrefix[] = ":/corvane_neuroshare/neuroshare/";
// Programs' icons, each as <Name>/<Name>.png.
constexpr const char AppsPrefix[] = ":/apps/";
} // namespace CorvaneResources
