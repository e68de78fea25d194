// A station described by a profile file, NAME.kelstation: UTF-8 text of
// `key = value` lines and `#` comments, written by the line's engineer and
// opened by the operator (kelcli --profile FILE, or kel.exe FILE). One
// reader for both front ends: the profile becomes the very command line
// kelcli would be given, and goes through kelcli's own parser, so a value
// kelcli would refuse is refused here in its words, naming the line.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/station/station_options.h"

// What a profile leaves to the operator to type at the start.
struct ProfileOpenFacts {
    bool operatorOpen = true;  // no `operator` key
    bool lotOpen = true;       // no `lot` key
};

// The profile's text (the file's bytes) as kelcli's arguments, after the
// program's name: options first, then the port list (none for `ports = *`)
// and the image. Relative paths are taken from `profileFolder` (the folder
// the profile is in, with its separator at the end; empty: as written).
// False with `problem` (kelcli's text) naming the line for: a line that is
// no `key = value`, an unknown or repeated key, an empty value, text that is
// not UTF-8, a missing `image` or `sha256`, and a value of a key kelcli's
// option of the same name would refuse.
bool ProfileArguments(const std::string& text, const std::string& profileFolder, std::vector<std::string>& arguments,
                      ProfileOpenFacts& open, std::string& problem);

// The profile's station: its arguments through kelcli's parser and into the
// same StationOptions the command line gives. `operatorName` and `lot`
// (when not empty) are the operator's answers for what the profile left
// open; one the profile sets is not changed (false with `problem`).
bool StationOptionsFromProfile(const std::string& text, const std::string& profileFolder,
                               const std::string& operatorName, const std::string& lot, StationOptions& options,
                               ProfileOpenFacts& open, std::string& problem);

// The folder part of `path` (up to and with its last separator); empty when
// it has none.
std::string ProfileFolderOf(const std::string& path);
