/*
 * Turns a fixed table of literals into the list of attribute descriptors a signal set works with.
 * Row order carries meaning, because the set indexes each name by its position in this list. The
 * names carry meaning too: they are the keys under which values are looked up in a signal's
 * attribute hash, so a renamed row no longer finds a value stored under the old name.
 */
#include "VexaSignalAttributeDescriptor.h"

QList<VexaSignalAttributeDescriptor> VexaSignalAttributeTable()
{
    // The texts are shown to users as they are, typos included: saved
    // browser layouts and column help refer to them. The first six rows are
    // internal ids and stay hidden; the fourteen others are columns.
    static const struct
    {
        // A hidden row still takes a position: "Channel" has index 9 in the list although it is
        // the fourth visible column.
        bool visible;
        const char* name;
        const char* description;
    } rows[] = {
        {false, "Processor Label", "Name of processor this signal belongs to"},
        {false, "ModuleID", "Vexa entity ID of module this signal belongs to"},
        {false, "ModuleTypeID", "numeric indicator of module type"},
        {false, "ModuleTypeLabel", "string descriptor of module type (e.g. Microelectode, Emg, Internal, etc...)"},
        {false, "SourceDescGUID", "corvane property GUID of descriptor property for the source of this signal"},
        {false, "SourceModuleTypeID", "numeric indicator of the type of the module that owns the source of this signal"},
        {true, "Source Input Address", "location of source input (i.e. port.slot.pin)"},
        {true, "Class", "Source Module Type Label (i.e. Front End Type)"},
        {true, "Serial No.", "Front End Serial Number)"},
        {true, "Channel", "channel number of source physical input"},
        {true, "DataType", "label specifying type of data"},
        {true, "Type", "label stored on stream descriptor"},
        {true, "Samp/sec", "sample rate of the associated type of data for this channel"},
        {true, "IsRecording", "indicates whether this signal is being recorded"},
        {true, "ModuleIDLabel", "label version of module ID"},
        {true, "Source FrontEnd Address", "location of source front end (i.e. port.slot)"},
        {true, "Signal Is Hidden", "whether this signal is from a hidden stream"},
        {true, "Output Stream ID", "ID of the Output Stream this signal comes from"},
        {true, "Stream Flags", "Output Stream Flags"},
        {true, "Channel Map Group", "Name of group that mapped channel belongs to (e.g. probe_08, etc...)"},
    };
    // Each call builds a fresh list, so a caller may change its copy without touching the table.
    QList<VexaSignalAttributeDescriptor> table;
    // Latin-1 decoding makes one character of each byte; a multi-byte UTF-8 character in a literal
    // would come out as several wrong ones.
    for (const auto& row : rows)
        table.append({row.visible, QString::fromLatin1(row.name), QString::fromLatin1(row.description)});
    return table;
}
