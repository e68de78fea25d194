// What a station run is asked to do, from kelcli's command line, and the
// command line of the kelcli it runs for each unit.
#pragma once

#include <string>
#include <vector>

#include "cli/serial_field.h"

struct KelcliArguments;

struct StationOptions {
    std::vector<std::string> ports;  // the listed ports; empty with --watch: every new port
    bool watch = false;              // automatic mode: flash each port as it appears
    bool triggerKey = false;         // fixed adapters: a slot starts when the operator asks
    int speed = 115200;
    std::string file;
    std::string log;     // empty: no run log
    std::string record;  // empty: no record
    unsigned timeout = 0;  // seconds each unit may take; 0: no limit
    bool json = false;     // each unit's JSON lines on the station's standard output
    std::string expectSha256;  // the image's digest as the operator pinned it; empty: none
    std::string station;       // the name in each line of the record
    std::string database;      // as given to --database; empty: the record alone
    std::string databaseTable = "kel_units";
    bool databaseCreate = false;
    bool requireCrc = false;   // each unit refuses a device that asks for the 8-bit checksum
    std::string serialFirst;   // --serial FIRST: the counter's first number; empty: none
    std::string serialList;    // --serial-list FILE; empty: none
    std::string serialJournal;  // the journal of the numbers taken (beside the record when not given)
    SerialField serialAt;      // where each unit's number goes into its copy of the image
    std::string operatorName;
    std::string lot;
    std::string expectBoot;  // each unit's boot check; empty: none
    unsigned bootWait = 10;
    bool Numbered() const { return !serialFirst.empty() || !serialList.empty(); }
};

// What the station gives one unit of its own: its run id, serial number,
// slot, and the station's name (for the unit's --json end).
struct UnitIdentity {
    std::string runId;
    std::string serial;
    std::string slot;
    std::string station;
};

// "COM3,COM4,COM7" into its names. False for an empty name, a name given
// twice (compared as the system compares port names: without case on
// Windows, as spelt on Linux) or USB, which is one library instance and
// never a station's unit.
bool SplitPortList(const std::string& text, std::vector<std::string>& ports);

// Two of `ports` that are one device under two names (PortIdentity), found
// before anything is sent: false with the two names, else true.
bool FindRepeatedPort(const std::vector<std::string>& ports, std::string& first, std::string& second);

// The station's options from kelcli's command line; false with `problem`
// for a port list it cannot take.
bool StationOptionsFrom(const KelcliArguments& args, StationOptions& options, std::string& problem);

// One argument quoted so that the C run time of the program started gives it
// back unchanged (spaces, quotes and backslashes before quotes).
std::string QuoteArgument(const std::string& argument);

// The arguments (after the program) of the kelcli that flashes `port`: its
// single download, with the unit event channel, sending only the image whose
// SHA-256 is `imageSha256` (the one the station started with).
std::vector<std::string> UnitArguments(const StationOptions& options, const std::string& port,
                                       const std::string& imageSha256, const UnitIdentity& identity = UnitIdentity());
// The same as one command line, each argument quoted.
std::string UnitCommandLine(const std::string& program, const StationOptions& options, const std::string& port,
                            const std::string& imageSha256, const UnitIdentity& identity = UnitIdentity());
