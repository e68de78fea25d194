// kelcli: the console front end for scripted and production-line flashing.
//   kelcli [--speed N] [--log LOGFILE] [--timeout SECONDS] PORT FILE   one serial download
//   kelcli [--log LOGFILE] USB FILE                  one USB download (Windows)
//   kelcli [options] [--record CSV] PORT,PORT,... FILE   a station: one unit per port at once
//   kelcli --watch [options] [PORT,...] FILE         a station: each port as it appears
//   kelcli --list | --version | --help
// A single download runs exactly as the main dialog's start command does,
// with the progress on the console instead of a dialog. A station runs each
// unit as that single download in a kelcli process of its own. PORT is a
// COM port on Windows, a device path (/dev/ttyUSB0) or a bare name from /dev
// on Linux.
// Exit status: 0 success, 1 the download failed (or was interrupted),
// 2 it could not start (usage, missing file, port not opened, USB not
// supported, a log or record that cannot be used).
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/version.h"
#include "cli/command_line.h"
#include "cli/image_digest.h"
#include "cli/console_text.h"
#include "cli/json_events.h"
#include "cli/log_target.h"
#include "cli/run_platform.h"
#include "cli/single_run.h"
#include "cli/station/database/record_forwarding.h"
#include "cli/usb_download.h"
#include "cli/station/station_options.h"
#include "cli/station/station_profile.h"
#include "cli/station/station_run.h"
#include "cli/station/station_system.h"
#include "cli/stop_requests.h"

namespace {

const char kTextRecordNotWritten[] = "기록 파일을 쓸 수 없습니다";

// A station's log and record: only an ordinary disk file that is not the
// image (the run log's own rules), checked before any unit starts, so no
// unit is flashed that could not be recorded; closed again here, the units
// open it.
// Empty when they are, else why not; `key` says which.
std::string StationFilesProblem(const StationOptions& options, const char*& key) {
    const std::pair<const std::string*, const char*> files[] = {{&options.log, kTextLogNotWritten},
                                                                {&options.record, kTextRecordNotWritten}};
    for (const auto& file : files) {
        if (file.first->empty()) continue;
        LogTarget target = OpenLogTarget(file.first->c_str(), options.file.c_str());
        if (target.verdict == LogTargetVerdict::kUsable) {
            // The record made here would stay empty if the station could not
            // write its header (a full disk): the station makes it itself.
            if (target.created && file.first == &options.record) {
                target.file.reset();
                RemoveCreatedLog(file.first->c_str());
            }
            continue;
        }
        key = file.first == &options.log ? "log_not_usable" : "record_not_usable";
        return std::string(file.second) + ": " + NameAsText(*file.first) + "\n" + DescribeLogRefusal(target);
    }
    return std::string();
}

// A station that does not start tells a program reading --json why, in one
// object, as well as its user.
void TellStationRefused(const KelcliArguments& args, const std::string& reason, const char* key) {
    if (!args.json || !args.StationForm()) return;
    EmitJson(JsonStationRefusedLine(args.station.empty() ? ComputerName() : args.station, reason, key));
}

int Usage(const std::string& problem, const KelcliArguments& args) {
    TellStationRefused(args, problem, "usage");
    if (!problem.empty()) PrintConsole(ConsoleStream::kErr, "kelcli: %s\n", problem.c_str());
    WriteConsoleText(ConsoleStream::kErr, KelcliUsage(UsbDownloadSupported()));
    return kExitNotStarted;
}

// Results ignored: there is nowhere else to say it.
int ListPorts() {
    WriteConsoleText(ConsoleStream::kOut, SerialPortListing());
    return kExitSuccess;
}

int ShowVersion() {
    PrintConsole(ConsoleStream::kOut, "kelcli %s\n", KEL_VERSION_TEXT);
    return kExitSuccess;
}

int ShowHelp() {
    WriteConsoleText(ConsoleStream::kOut, KelcliUsage(UsbDownloadSupported()) + KelcliHelpDetails(UsbDownloadSupported()));
    return kExitSuccess;
}

const char kTextProfileNotRead[] = "프로파일을 읽을 수 없습니다";
const long long kProfileLimit = 1 << 20;  // a profile is a page of text; anything larger is no profile

// The station of --profile FILE: the profile's options, the operator's
// answers for what it leaves open, and --json.
bool ProfileStation(const KelcliArguments& args, StationOptions& options, std::string& problem) {
    const long long size = ImageFileSize(args.profile.c_str());
    std::string text;
    long long fileSize = 0;
    if (size < 0 || size > kProfileLimit ||
        !ReadImageBytesAt(args.profile.c_str(), 0, static_cast<size_t>(size), text, fileSize)) {
        problem = std::string(kTextProfileNotRead) + ": " + NameAsText(args.profile);
        return false;
    }
    ProfileOpenFacts open;
    if (!StationOptionsFromProfile(text, ProfileFolderOf(args.profile), args.operatorName, args.lot, options, open,
                                   problem)) {
        problem = NameAsText(args.profile) + ": " + problem;
        return false;
    }
    options.json = args.json;
    return true;
}

bool IsOnly(int argc, char** argv, const char* option) { return argc == 2 && strcmp(argv[1], option) == 0; }

}  // namespace

int main(int argc, char** argv) {
    PrepareProgram();
    // The arguments as the system gives them (on Windows from its UTF-16
    // command line), handed on in the shape of the C run time's.
    std::vector<std::string> given = ProgramArguments(argc, argv);
    std::vector<char*> arguments{argv[0]};
    for (std::string& argument : given) arguments.push_back(&argument[0]);
    argc = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    argv = arguments.data();
    if (IsOnly(argc, argv, "--list")) return ListPorts();
    if (IsOnly(argc, argv, "--version")) return ShowVersion();
    if (IsOnly(argc, argv, "--help") || IsOnly(argc, argv, "-h")) return ShowHelp();
    KelcliArguments args;
    std::string problem;
    if (!ParseKelcliArguments(argc, argv, args, problem)) return Usage(problem, args);
    // A unit's output is its station's channel already: the station sorts it.
    if (args.json && !args.unitEvents) SendOutputToErrors();
    if (args.forward) return ForwardRecord(args.record, args.database, args.databaseTable, args.databaseCreate);
    if (!args.StationForm()) return RunSingleDownload(args);
    StationOptions options;
    if (!args.profile.empty()) {
        if (!ProfileStation(args, options, problem)) {
            PrintError(problem.c_str());
            TellStationRefused(args, problem, "profile_refused");
            return kExitNotStarted;
        }
    } else if (!StationOptionsFrom(args, options, problem)) {
        return Usage(problem, args);
    }
    const char* key = nullptr;
    problem = StationFilesProblem(options, key);
    if (!problem.empty()) {
        PrintError(problem.c_str());
        TellStationRefused(args, problem, key);
        return kExitNotStarted;
    }
    const int status = RunStation(options);
    RunEnded(status);
    return status;
}
