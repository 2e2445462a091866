// The reading side of a stimulation configuration file (.stm): cutting the
// text into its sections, parsing the front-end blocks, comparing the
// file's front ends with the connected stimulating front ends, and choosing
// which connected front ends take over the file's amplitude settings and
// where the file's channels land. No widgets: the file browser asks the
// user and applies the result; the fuzz target runs the same steps.
//
// A .stm file is outside input: the reader is lenient (missing fields read
// as 0) and never fails on content; numbers that are not finite read as 0.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class StimContainer;
class VexaCache;

namespace StimConfigFile {

// The section tokens; a line holding one opens that section.
constexpr char SchemaToken[] = "SchemaVersion";
constexpr char HardwareToken[] = "StimHardwareStepSizes";
constexpr char BankToken[] = "StimPatternBank";
constexpr char ScoreToken[] = "StimScore";

// Files above this size are refused before they are read.
constexpr qint64 MaxFileBytes = 64ll * 1024 * 1024;

// Mirrors StimFileBrowser::ValidationLevel and ResolveConflict.
enum Level { NoHardwareInfo = 0, NoMatch, FullMatch, MatchByFrontEnd, OneFrontEndMoved, MatchByPosition, MatchByEither };
enum Resolve { ResolveNone = 0, ResolveByFrontEnd, ResolveByPosition };

struct Sections
{
    QString schema;
    QString hardware;
    QString bank;
    QString score;
    bool bankSeen = false;
    bool scoreSeen = false;
};

// The file's lines (line ends removed) sorted into the four section texts,
// each line followed by one blank. Lines before the first header are
// dropped; the bank and score header lines are not kept. lineRead, when
// given, is called after each line.
Sections Split(const QString& text, const std::function<void()>& lineRead = nullptr);

// 0 for an empty schema text or one without a readable number.
unsigned int SchemaVersion(const QString& schema);

struct FrontEnd
{
    QString identity;
    quint32 address = 0;
    float step = 0;
    float exhaust = 0;
};

// The front-end blocks of the hardware text in file order; an identity
// given twice keeps its first place and the values of its last block.
// *hasInfo is false when the text holds no piece at all (no hardware
// section), in which case the file carries no front-end information.
QList<FrontEnd> ParseBlocks(const QString& hardware, bool withExhaust, bool* hasInfo = nullptr);

// The connected front ends that can stimulate, in the cache's order, each
// with its current address (step and exhaust left 0).
QList<FrontEnd> Connected(const VexaCache& cache);

// "A-2", or "1-A-2" with the processor.
QString Location(quint32 address, bool withProcessor);

// Compares the file's front ends with the connected ones: the level, with
// the conflict messages appended to conflict; *usable becomes false at
// NoMatch and is left alone otherwise.
Level Validate(const VexaCache& cache, const QString& hardware, QString& conflict, bool* usable);
// The same for blocks and connected front ends the caller has read already
// (the blocks with or without exhaust values: they are not compared).
Level Validate(const QList<FrontEnd>& connected, const QList<FrontEnd>& file, bool hasInfo, QString& conflict,
               bool* usable);

struct Targets
{
    QList<FrontEnd> frontEnds;            // identity and current address of the connected front end,
                                          // step and exhaust from the file
    QMap<unsigned int, unsigned int> map; // current address -> recorded address
};

// The connected front ends that take over the file's settings at this
// level and resolution, and the front-end map for loading the patterns.
Targets Choose(const VexaCache& cache, const QString& schema, const QString& hardware, Level level, Resolve resolve);
// The same for connected front ends and blocks the caller has read already
// (the blocks as ParseBlocks gives them for the file's schema).
Targets Choose(const QList<FrontEnd>& connected, const QList<FrontEnd>& file, Level level, Resolve resolve);

// Applies each target's step to the bank's step table and, on a front end
// with an exhaust resistor, its exhaust value (1e9 for a file value of 0),
// both without notification; onStep and onExhaust hear of each first.
void Apply(const VexaCache& cache, StimContainer& bank, const QList<FrontEnd>& targets,
           const std::function<void(float, quint32)>& onStep, const std::function<void(float, quint32)>& onExhaust);

} // namespace StimConfigFile
