// kelcli's command line, the same on every platform:
//   kelcli [--speed N] [--log LOGFILE] [--timeout SECONDS] PORT FILE
//   kelcli [--log LOGFILE] [--timeout SECONDS] USB FILE
//   kelcli [options] [--record CSVFILE] PORT,PORT,... FILE     (a station)
//   kelcli --watch [options] [--record CSVFILE] [PORT,PORT,...] FILE
//   kelcli --forward --record CSVFILE --database CONNECTION
#pragma once

#include <string>

#include "cli/serial_field.h"

struct KelcliArguments {
    int speed = 115200;
    std::string port;    // one port, USB, or a station's list; empty with --watch alone
    std::string file;
    std::string log;     // empty: no run log
    std::string record;  // empty: no record
    unsigned timeout = 0;  // seconds for the whole run; 0: no limit
    std::string expectSha256;  // 64 lowercase hex digits: the only image to send; empty: any
    std::string station;       // the station's name in its record; empty: the host's name
    std::string database;      // ODBC connection string, DSN=NAME or @FILE; empty: no database
    std::string databaseTable = "kel_units";
    bool databaseCreate = false;  // a missing table is made
    bool forward = false;         // send what the record holds unsent, nothing else
    // A single run: the unit's serial number; a station: the first one of its counter.
    std::string serial;
    std::string serialList;     // a station's serial numbers, one a line; empty: none
    std::string serialJournal;  // a station's journal of the numbers taken; empty: beside the record
    SerialField serialAt;       // where the serial number goes into the unit's copy of the image
    std::string operatorName;   // who runs the station
    std::string lot;            // the work order or lot the units are made for
    std::string runId;          // a station's unit: the run id its station gave it
    std::string slot;           // a station's unit: where its port is on the machine
    std::string expectBoot;     // --expect-boot REGEX: the line a device that boots its image sends
    unsigned bootWait = 10;     // seconds the boot check waits for it
    std::string profile;        // --profile FILE: the station of a profile; the rest is the profile's
    bool triggerKey = false;    // --trigger key: each slot starts when the operator asks
    bool watch = false;
    bool unitEvents = false;  // run for a station: the unit event channel on
    bool json = false;        // one JSON object per event on stdout; the human output on stderr
    bool requireCrc = false;  // a device that asks for the 8-bit checksum is refused before any block
    // A station rather than one download: a port list, automatic mode or a record.
    bool StationForm() const {
        return watch || triggerKey || !profile.empty() || !record.empty() || port.find(',') != std::string::npos;
    }
};

// The usage, every form, and what each form and option does (--help), in
// Korean as every other word of kelcli; the USB form only with `usbForm`
// (where a USB run can be made).
std::string KelcliUsage(bool usbForm);
std::string KelcliHelpDetails(bool usbForm);

// Fills `args`; every option also as "--name=VALUE", and by any unambiguous
// beginning of its name; "--" ends the options. False for anything else, with `problem` saying which argument
// is wrong: an unknown option, a speed that is not one of the link's, a time
// limit that is not 1 to 86400 seconds, an option without its value, a
// missing or extra argument.
bool ParseKelcliArguments(int argc, char** argv, KelcliArguments& args, std::string& problem);

// `value` as kelcli takes it for the option `name` (its full name, one that
// takes a value): false with kelcli's words for one it would refuse.
bool CheckOptionValue(const std::string& name, const std::string& value, std::string& problem);
