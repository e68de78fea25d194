/*
 * Talks to the device server over loopback TCP, one connection for each text command, and turns
 * the reply into lines. A Device sends OPEN with its script, keeps the port name from the reply
 * and uses that name in its later commands, ending with CLOSE in the destructor. Recorded events
 * come back as text lines with hex payloads, which are parsed here and can then be filtered into
 * one byte sequence.
 */
#include "tests/support/vdevice_client.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <sstream>

namespace vdevice {
namespace {

int ServerPort() {
    const char* text = std::getenv("KEL_VDEVICE_PORT");
    return text ? std::atoi(text) : 47470;
}

struct WinsockSession {
    WinsockSession() {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockSession() {
        if (ok) WSACleanup();
    }
    bool ok = false;
};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    // The newline that ends the last line adds no empty entry, and an empty reply gives an empty
    // vector, so callers check for that before reading the first line.
    return lines;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // A lone dash stands for an event without bytes. Otherwise two digits make one byte, so "0AFF"
    // gives 0x0A and 0xFF, and an odd last digit is dropped.
    if (hex == "-") return bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

}  // namespace

std::vector<std::string> Request(const std::string& line) {
    // Built on the first request and shared by later ones, so Winsock stays up until the process
    // exits.
    static WinsockSession session;
    if (!session.ok) return {"ERR winsock"};
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return {"ERR socket"};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(ServerPort()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::string out = line + "\n";
        send(s, out.data(), static_cast<int>(out.size()), 0);
        char buffer[65536];
        // The reply ends when the server closes the connection, which makes recv return 0; until
        // then this loop blocks.
        int n;
        while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, n);
    } else {
        reply = "ERR cannot reach the device server\n";
    }
    closesocket(s);  // result ignored: nothing to do about a failed close
    return SplitLines(reply);
}

Device::Device(const std::string& scriptJson) {
    auto reply = Request("OPEN " + scriptJson);
    // "OK COM21" leaves "COM21" in m_com. With another reply m_com stays empty, which is what Ok()
    // tests.
    if (!reply.empty() && reply[0].rfind("OK ", 0) == 0)
        m_com = reply[0].substr(3);
    else
        m_error = reply.empty() ? "no reply" : reply[0];
}

Device::~Device() {
    if (Ok()) Request("CLOSE " + m_com);
}

std::vector<Event> Device::Record() const {
    std::vector<Event> events;
    auto reply = Request("RECORD " + m_com);
    for (size_t i = 1; i < reply.size(); ++i) {
        std::istringstream in(reply[i]);
        Event e;
        std::string hex;
        in >> e.ms >> e.kind >> e.speed >> hex;
        e.bytes = FromHex(hex);
        events.push_back(e);
    }
    return events;
}

std::string Device::State() const {
    auto reply = Request("STATE " + m_com);
    return !reply.empty() && reply[0].rfind("OK ", 0) == 0 ? reply[0].substr(3) : std::string();
}

void Device::Hangup() { Request("HANGUP " + m_com); }

std::vector<uint8_t> Device::Bytes(const std::string& kind, int speed) const {
    std::vector<uint8_t> all;
    for (const Event& e : Record())
        if (e.kind == kind && (speed == 0 || e.speed == speed))
            all.insert(all.end(), e.bytes.begin(), e.bytes.end());
    return all;
}

}  // namespace vdevice
