// CSerial on its own: closed-object answers, opening rules, settings, and
// reads and writes with and without overlapped I/O, against the virtual
// serial device.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "serial/serial_port.h"
#include "tests/serial/serial_test_util.h"
#include "tests/support/vdevice_client.h"

namespace {

using serialtest::SameState;
using serialtest::SameTimeouts;
using serialtest::StateOf;
using serialtest::Stopwatch;
using serialtest::TimeoutsOf;

// Exercises CSerial in three ways: calls on a closed object, its static DCB helpers on records
// held in memory, and an open port facing a scripted device. Tables of lambdas give calls with
// different signatures one shape, so a loop can compare the returned code and m_nLastError with
// the same expected value. Tests with a device open it first, mostly through OpenOn, then choose a
// read mode if reads must wait, since the opening mode returns at once. What the device received,
// or the speed at which it did, then shows whether the call really reached the line.
constexpr int kInvalidArg = static_cast<int>(E_INVALIDARG);

// ---------------------------------------------------------------------------
// A closed object

TEST(SerialClosed, NewObjectHasEveryFieldZero) {
    // The fields are read before any other call, because later calls store their own code in
    // m_nLastError and an open fills in the handles and the mask.
    CSerial port;
    EXPECT_EQ(port.m_nLastError, 0);
    EXPECT_EQ(port.Handle(), nullptr);
    EXPECT_EQ(port.m_dwEvents, 0u);
    EXPECT_EQ(port.m_dwCommMask, 0u);
    EXPECT_EQ(port.IoEvent(), nullptr);
    EXPECT_FALSE(port.IsOpen());
}

// One table row: the lambda fixes the arguments of a CSerial call, and name labels a failure, as a
// lambda has no readable text of its own.
struct ClosedCall {
    const char* name;
    std::function<int(CSerial&)> call;
};

TEST(SerialClosed, EveryOperationAnswersInvalidHandle) {
    // Static storage lets the captureless lambdas below use both objects; ordinary locals would
    // have to be captured.
    static char buffer[8];
    static OVERLAPPED record;
    const ClosedCall calls[] = {
        {"ApplyLineFormat", [](CSerial& p) { return p.ApplyLineFormat(9600, 8, NOPARITY, ONESTOPBIT); }},
        {"ApplyEventCharacter", [](CSerial& p) { return p.ApplyEventCharacter('x', true); }},
        {"ApplyEventMask", [](CSerial& p) { return p.ApplyEventMask(EV_RXCHAR); }},
        {"AwaitCommEvent", [](CSerial& p) { return p.AwaitCommEvent(nullptr, 100); }},
        {"AwaitCommEvent own record", [](CSerial& p) { return p.AwaitCommEvent(&record, INFINITE); }},
        {"ApplyFlowControl", [](CSerial& p) { return p.ApplyFlowControl(CSerial::FLOW_NONE); }},
        // The mode is looked at only after the state was read.
        {"ApplyFlowControl bad mode", [](CSerial& p) { return p.ApplyFlowControl(3); }},
        {"ApplyReadMode", [](CSerial& p) { return p.ApplyReadMode(CSerial::READ_UNTIL_COMPLETE); }},
        {"ApplyReadMode bad mode", [](CSerial& p) { return p.ApplyReadMode(2); }},
        {"WriteText", [](CSerial& p) { return p.WriteText("hi", nullptr, nullptr, INFINITE); }},
        {"WriteBytes", [](CSerial& p) { return p.WriteBytes(buffer, 2, nullptr, nullptr, 100); }},
        {"ReadBytes", [](CSerial& p) { return p.ReadBytes(buffer, 2, nullptr, nullptr, 100); }},
    };
    for (const ClosedCall& c : calls) {
        CSerial port;
        // A value no call here is expected to produce. If an operation returned the right code but
        // forgot to store it, 12345 would remain and the second check would fail.
        port.m_nLastError = 12345;
        EXPECT_EQ(c.call(port), ERROR_INVALID_HANDLE) << c.name;
        EXPECT_EQ(port.m_nLastError, ERROR_INVALID_HANDLE) << c.name;
    }
}

struct ClosedQuery {
    const char* name;
    std::function<long long(CSerial&)> call;
    // The settings answer -1 on a closed port because 0 is a real value there: NOPARITY and
    // ONESTOPBIT are both 0. The event mask and the event character answer 0 instead, so a caller
    // must look at m_nLastError to tell a failure from an empty mask.
    long long failureValue;
};

TEST(SerialClosed, QueriesGiveTheirFailureValues) {
    const ClosedQuery queries[] = {
        {"QueryBaudRate", [](CSerial& p) { return p.QueryBaudRate(); }, -1},
        {"QueryByteSize", [](CSerial& p) { return p.QueryByteSize(); }, -1},
        {"QueryParity", [](CSerial& p) { return p.QueryParity(); }, -1},
        {"QueryStopBits", [](CSerial& p) { return p.QueryStopBits(); }, -1},
        {"QueryFlowControl", [](CSerial& p) { return p.QueryFlowControl(); }, -1},
        {"QueryEventMask", [](CSerial& p) { return p.QueryEventMask(); }, 0},
        {"QueryEventCharacter", [](CSerial& p) { return p.QueryEventCharacter(); }, 0},
    };
    for (const ClosedQuery& q : queries) {
        CSerial port;
        port.m_dwCommMask = EV_RXCHAR;  // a closed object reports no mask, not a stale one
        EXPECT_EQ(q.call(port), q.failureValue) << q.name;
        EXPECT_EQ(port.m_nLastError, ERROR_INVALID_HANDLE) << q.name;
    }
}

TEST(SerialClosed, WriteAndReadClearTheCountBeforeLookingAtThePort) {
    CSerial port;
    char buffer[4] = {};
    // 77 stands for a stale count from an earlier call. Both calls fail on the closed port, yet
    // the counts must come back as 0, so a caller that looks only at the count sees that no bytes
    // moved.
    DWORD written = 77;
    DWORD read = 77;
    port.WriteBytes(buffer, 4, &written, nullptr, INFINITE);
    port.ReadBytes(buffer, 4, &read, nullptr, INFINITE);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(read, 0u);
}

TEST(SerialClosed, CloseDeviceDoesNothingAndSucceeds) {
    CSerial port;
    // Closing counts as a success even with no port open, so it replaces the old code with 0. The
    // link's ClosePort differs: on a closed port it leaves the last code in place.
    port.m_nLastError = ERROR_INVALID_HANDLE;
    EXPECT_EQ(port.CloseDevice(), 0);
    EXPECT_EQ(port.m_nLastError, 0);
    EXPECT_FALSE(port.IsOpen());
}

// ---------------------------------------------------------------------------
// Opening

// A device and, once OpenOn has run, a CSerial open on it. The object is
// declared after the device, so it closes first.
class SerialOpen : public ::testing::Test {
protected:
    // Works once per test, because OpenDevice refuses an object that is already open. It returns
    // void since the ASSERT macros need that, and it passes 0 for both queue sizes; tests that
    // need other sizes or another form of the name open the port themselves.
    void OpenOn(const char* script, bool overlapped = true) {
        m_device.reset(new vdevice::Device(script));
        ASSERT_TRUE(m_device->Ok()) << m_device->Error();
        ASSERT_EQ(m_port.OpenDevice(m_device->Com().c_str(), 0, 0, overlapped), 0);
    }
    // What reached the device, once `count` bytes have.
    std::string Received(size_t count) const {
        // The count is the total since the device started, not since the last call: after writes
        // of 4, 0 and 4 bytes a test asks for 8.
        return serialtest::AsText(serialtest::AwaitBytes(*m_device, "in", count));
    }

    std::unique_ptr<vdevice::Device> m_device;
    CSerial m_port;
};

TEST_F(SerialOpen, OverlappedOpenHasItsEventAndTheOpeningSettings) {
    OpenOn(R"({"role":"silent"})");
    EXPECT_TRUE(m_port.IsOpen());
    EXPECT_NE(m_port.IoEvent(), nullptr);
    EXPECT_EQ(m_port.QueryEventMask(), static_cast<DWORD>(EV_RXCHAR | EV_BREAK | EV_ERR));
    const COMMTIMEOUTS timeouts = TimeoutsOf(m_port.Handle());
    // An interval of MAXDWORD with both totals at 0 tells Windows to return from a read at once
    // with whatever is queued, even nothing. Tests that want a read to wait for its bytes
    // therefore call ApplyReadMode(READ_UNTIL_COMPLETE) first.
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
}

TEST_F(SerialOpen, BlockingOpenHasNoEvent) {
    OpenOn(R"({"role":"silent"})", false);
    EXPECT_TRUE(m_port.IsOpen());
    EXPECT_EQ(m_port.IoEvent(), nullptr);
}

TEST_F(SerialOpen, CloseDeviceReleasesBothHandles) {
    OpenOn(R"({"role":"silent"})");
    // The handle value is copied now because CloseDevice sets the field to null.
    // GetHandleInformation on the copy then fails only if the event itself was closed, not merely
    // forgotten.
    HANDLE event = m_port.IoEvent();
    m_port.m_nLastError = 5;
    EXPECT_EQ(m_port.CloseDevice(), 0);
    EXPECT_EQ(m_port.m_nLastError, 0);
    EXPECT_EQ(m_port.Handle(), nullptr);
    EXPECT_EQ(m_port.IoEvent(), nullptr);
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(event, &flags));
}

TEST_F(SerialOpen, SecondOpenIsRefusedAndTheOpenDeviceStaysAsItWas) {
    OpenOn(R"({"role":"silent"})");
    vdevice::Device other(R"({"role":"silent"})");
    ASSERT_TRUE(other.Ok()) << other.Error();
    // These are the values a refused open must not disturb. Losing the port or event handle would
    // leak it, and a changed mask would no longer match what the driver was told.
    HANDLE port = m_port.Handle();
    HANDLE event = m_port.IoEvent();
    const DWORD mask = m_port.m_dwCommMask;

    // Both the device already open and a different, free one are tried, and both as blocking opens
    // although the object is overlapped. The refusal must therefore come from the object being
    // open, before the name or the mode has any effect.
    for (const std::string& name : {m_device->Com(), other.Com()}) {
        EXPECT_EQ(m_port.OpenDevice(name.c_str(), 0, 0, false), ERROR_ALREADY_INITIALIZED) << name;
        EXPECT_EQ(m_port.m_nLastError, ERROR_ALREADY_INITIALIZED);
        EXPECT_EQ(m_port.Handle(), port);
        EXPECT_EQ(m_port.IoEvent(), event);
        EXPECT_EQ(m_port.m_dwCommMask, mask);
    }
    DWORD written = 0;
    ASSERT_EQ(m_port.WriteBytes("still", 5, &written, nullptr, INFINITE), 0);
    EXPECT_EQ(Received(5), "still");
}

TEST_F(SerialOpen, NameThatBeginsWithABackslashIsTheDevicePath) {
    m_device.reset(new vdevice::Device(R"({"role":"silent"})"));
    ASSERT_TRUE(m_device->Ok()) << m_device->Error();
    const std::string path = "\\\\.\\" + m_device->Com();
    ASSERT_EQ(m_port.OpenDevice(path.c_str(), 0, 0, true), 0);
    ASSERT_EQ(m_port.WriteText("path", nullptr, nullptr, INFINITE), 0);
    EXPECT_EQ(Received(4), "path");
}

TEST_F(SerialOpen, QueueSizesAreHandedToTheDriver) {
    m_device.reset(new vdevice::Device(R"({"role":"silent"})"));
    ASSERT_TRUE(m_device->Ok()) << m_device->Error();
    // Non-zero sizes take a path that OpenOn, with its zeros, does not. A driver that turned the
    // request down would show up as a failed open.
    EXPECT_EQ(m_port.OpenDevice(m_device->Com().c_str(), 4096, 4096, true), 0);
    EXPECT_TRUE(m_port.IsOpen());
}

struct RefusedName {
    const char* what;
    std::string name;
    // For names that fit but match no port the exact code is left to the system, so -1 only asks
    // for some failure other than the length refusal.
    int expected;  // the code, or -1 for "any failure but the length refusal"
};

TEST(SerialOpenFailure, NamesThatCannotBeOpenedLeaveTheObjectClosed) {
    // The device path holds 127 characters: "\\.\" and up to 123 of a name,
    // or a path of up to 127 characters.
    const RefusedName names[] = {
        {"no such port", "COM249", ERROR_FILE_NOT_FOUND},
        {"name one too long", std::string(124, 'A'), ERROR_FILENAME_EXCED_RANGE},
        {"path one too long", "\\\\.\\" + std::string(124, 'A'), ERROR_FILENAME_EXCED_RANGE},
        {"longest name", std::string(123, 'A'), -1},
        {"longest path", "\\\\.\\" + std::string(123, 'A'), -1},
    };
    // The limit is tested from both sides. A name of 124 letters gives 4 + 124 = 128 characters
    // with its prefix and is refused for length; 123 letters give 127, which fits and gets as far
    // as a real attempt to open. A path that already has the prefix is counted as it stands and
    // reaches the same two totals.
    for (const RefusedName& n : names) {
        CSerial port;
        const int code = port.OpenDevice(n.name.c_str(), 0, 0, true);
        if (n.expected >= 0) {
            EXPECT_EQ(code, n.expected) << n.what;
        } else {
            EXPECT_NE(code, 0) << n.what;
            EXPECT_NE(code, ERROR_FILENAME_EXCED_RANGE) << n.what << ": it fits";
        }
        EXPECT_EQ(port.m_nLastError, code) << n.what;
        EXPECT_EQ(port.Handle(), nullptr) << n.what;
        EXPECT_EQ(port.IoEvent(), nullptr) << n.what;
    }
}

TEST(SerialOpenFailure, NoNameIsRefused) {
    CSerial port;
    // A missing name gives the plain Win32 code, unlike a mode out of range, which gives the
    // negative kInvalidArg. Callers cannot test for one and expect to catch the other.
    EXPECT_EQ(port.OpenDevice(nullptr, 0, 0, true), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(port.IsOpen());
}

// ---------------------------------------------------------------------------
// Settings

struct LineFormat {
    DWORD baud;
    BYTE stopBits;
};

TEST_F(SerialOpen, LineFormatReachesTheLineAndReadsBack) {
    OpenOn(R"({"role":"silent"})");
    const LineFormat formats[] = {{9600, ONESTOPBIT}, {57600, TWOSTOPBITS}, {115200, ONESTOPBIT}};
    // Running total of marks written; AwaitBytes needs the total, so the loop waits for 1, then 2,
    // then 3 bytes.
    size_t sent = 0;
    for (const LineFormat& f : formats) {
        ASSERT_EQ(m_port.ApplyLineFormat(f.baud, 8, NOPARITY, f.stopBits), 0) << f.baud;
        EXPECT_EQ(m_port.QueryBaudRate(), static_cast<int>(f.baud));
        EXPECT_EQ(m_port.QueryByteSize(), 8);
        EXPECT_EQ(m_port.QueryParity(), NOPARITY);
        EXPECT_EQ(m_port.QueryStopBits(), f.stopBits);
        EXPECT_EQ(m_port.m_nLastError, 0);
        // The mark encodes the stop bits: ONESTOPBIT is 0 and gives '0', TWOSTOPBITS is 2 and
        // gives '2'. The bytes sent are thus '0', '2', '0', and the checks by speed below expect
        // each of them under its own baud rate.
        const char mark = static_cast<char>('0' + f.stopBits);
        ASSERT_EQ(m_port.WriteBytes(&mark, 1, nullptr, nullptr, INFINITE), 0);
        // The device notes the speed as it reads; let it read before the next change.
        serialtest::AwaitBytes(*m_device, "in", ++sent);
    }
    // Each byte crossed the line at the speed set just before it.
    EXPECT_EQ(serialtest::AsText(m_device->Bytes("in", 9600)), "0");
    EXPECT_EQ(serialtest::AsText(m_device->Bytes("in", 57600)), "2");
    EXPECT_EQ(serialtest::AsText(m_device->Bytes("in", 115200)), "0");
}

struct InvalidMode {
    const char* name;
    std::function<int(CSerial&)> call;
};

TEST_F(SerialOpen, ModeOutOfRangeIsRefusedAndChangesNothing) {
    OpenOn(R"({"role":"silent"})");
    // Settings that a wrongly applied default would visibly change.
    ASSERT_EQ(m_port.ApplyFlowControl(CSerial::FLOW_XONXOFF), 0);
    // The read part asks for immediate returns, so a slip into READ_UNTIL_COMPLETE would turn the
    // interval from MAXDWORD to 0. The 7 and 11 are write time-outs, which would show a record
    // rebuilt from zeros.
    COMMTIMEOUTS timeouts = {MAXDWORD, 0, 0, 7, 11};
    ASSERT_TRUE(SetCommTimeouts(m_port.Handle(), &timeouts));

    const InvalidMode calls[] = {
        {"ApplyFlowControl(3)", [](CSerial& p) { return p.ApplyFlowControl(3); }},
        {"ApplyFlowControl(-1)", [](CSerial& p) { return p.ApplyFlowControl(-1); }},
        {"ApplyReadMode(2)", [](CSerial& p) { return p.ApplyReadMode(2); }},
        {"ApplyReadMode(-1)", [](CSerial& p) { return p.ApplyReadMode(-1); }},
    };
    for (const InvalidMode& c : calls) {
        // Both snapshots are taken anew before each call, so a change is blamed on the call that
        // made it and not on those after it.
        const DCB stateBefore = StateOf(m_port.Handle());
        const COMMTIMEOUTS timeoutsBefore = TimeoutsOf(m_port.Handle());
        EXPECT_EQ(c.call(m_port), kInvalidArg) << c.name;
        EXPECT_EQ(m_port.m_nLastError, kInvalidArg) << c.name;
        EXPECT_TRUE(SameState(stateBefore, StateOf(m_port.Handle()))) << c.name;
        EXPECT_TRUE(SameTimeouts(timeoutsBefore, TimeoutsOf(m_port.Handle()))) << c.name;
    }
    EXPECT_EQ(m_port.QueryFlowControl(), CSerial::FLOW_XONXOFF);
}

// The six flow-control fields per mode, and every other field untouched.
struct FlowFields {
    // Expected DCB values for one mode. The same table serves the check on a record in memory and
    // the check on the open port, so a change to a mode's fields is made here once.
    int mode;
    unsigned ctsFlow, dsrFlow, dtr, rts, outX, inX;
};

const FlowFields kFlowTable[] = {
    {CSerial::FLOW_NONE, 0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 0, 0},
    {CSerial::FLOW_HARDWARE, 1, 1, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE, 0, 0},
    {CSerial::FLOW_XONXOFF, 0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 1, 1},
};

DCB PatternedState() {
    DCB dcb;
    // Filling every byte with 0xA5 gives neighbouring flags different values, for example fOutX 1
    // beside fInX 0, and gives the fields outside flow control values that a careless overwrite
    // would disturb. DCBlength is then set to the true size, as the API requires of a DCB.
    std::memset(&dcb, 0xA5, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    return dcb;
}

TEST(SerialFlowFields, EachModeSetsExactlyItsSixFields) {
    for (const FlowFields& f : kFlowTable) {
        DCB dcb = PatternedState();
        // SetFlowControlFields works on a bare record and needs no port, so even the DTR and RTS
        // values that an emulated port may drop can be checked.
        ASSERT_TRUE(CSerial::SetFlowControlFields(dcb, f.mode)) << f.mode;
        EXPECT_EQ(dcb.fOutxCtsFlow, f.ctsFlow) << f.mode;
        EXPECT_EQ(dcb.fOutxDsrFlow, f.dsrFlow) << f.mode;
        EXPECT_EQ(dcb.fDtrControl, f.dtr) << f.mode;
        EXPECT_EQ(dcb.fRtsControl, f.rts) << f.mode;
        EXPECT_EQ(dcb.fOutX, f.outX) << f.mode;
        EXPECT_EQ(dcb.fInX, f.inX) << f.mode;
        EXPECT_EQ(CSerial::FlowControlOf(dcb), f.mode) << f.mode;

        // Put the six back as they were: the record must equal the pattern.
        const DCB pattern = PatternedState();
        dcb.fOutxCtsFlow = pattern.fOutxCtsFlow;
        dcb.fOutxDsrFlow = pattern.fOutxDsrFlow;
        dcb.fDtrControl = pattern.fDtrControl;
        dcb.fRtsControl = pattern.fRtsControl;
        dcb.fOutX = pattern.fOutX;
        dcb.fInX = pattern.fInX;
        EXPECT_TRUE(SameState(dcb, pattern)) << "mode " << f.mode << " touched another field";
    }
}

TEST(SerialFlowFields, ModeOutOfRangeLeavesTheRecordAlone) {
    // 3 and -1 lie just outside the valid modes on either side, and 100 lies far outside. A
    // refusal must come before the first field is written, or the record would be left half
    // changed.
    for (int mode : {3, -1, 100}) {
        DCB dcb = PatternedState();
        EXPECT_FALSE(CSerial::SetFlowControlFields(dcb, mode));
        EXPECT_TRUE(SameState(dcb, PatternedState()));
    }
}

struct FlowState {
    // These fields are set one by one, independently of any mode, so the table can hold mixtures
    // that SetFlowControlFields never produces.
    unsigned dtr, rts, outX, inX, ctsFlow, dsrFlow;
    int expected;
};

// Hardware control needs both DTR and RTS on handshake and wins even when XON/XOFF is on too, as
// in the second row. Failing that, fOutX and fInX must both be set; one alone gives FLOW_NONE. The
// CTS and DSR flags do not count: with RTS merely enabled and all four flags at 1, the third row
// still gives FLOW_XONXOFF.
TEST(SerialFlowFields, FlowControlIsReadFromTheLineControlsThenXonXoff) {
    const FlowState states[] = {
        {DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE, 0, 0, 0, 0, CSerial::FLOW_HARDWARE},
        {DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE, 1, 1, 0, 0, CSerial::FLOW_HARDWARE},
        {DTR_CONTROL_HANDSHAKE, RTS_CONTROL_ENABLE, 1, 1, 1, 1, CSerial::FLOW_XONXOFF},
        {DTR_CONTROL_ENABLE, RTS_CONTROL_HANDSHAKE, 0, 0, 1, 1, CSerial::FLOW_NONE},
        {DTR_CONTROL_HANDSHAKE, RTS_CONTROL_TOGGLE, 0, 0, 1, 1, CSerial::FLOW_NONE},
        {DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 1, 1, 0, 0, CSerial::FLOW_XONXOFF},
        {DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 1, 0, 0, 0, CSerial::FLOW_NONE},
        {DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 0, 1, 0, 0, CSerial::FLOW_NONE},
        {DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 0, 0, 1, 1, CSerial::FLOW_NONE},
    };
    for (const FlowState& s : states) {
        DCB dcb = {};
        dcb.fDtrControl = s.dtr;
        dcb.fRtsControl = s.rts;
        dcb.fOutX = s.outX;
        dcb.fInX = s.inX;
        dcb.fOutxCtsFlow = s.ctsFlow;
        dcb.fOutxDsrFlow = s.dsrFlow;
        EXPECT_EQ(CSerial::FlowControlOf(dcb), s.expected)
            << "dtr " << s.dtr << " rts " << s.rts << " outx " << s.outX << " inx " << s.inX;
    }
}

struct ParityState {
    // fParity switches checking on, while Parity only names the kind. A record with fParity 0 and
    // EVENPARITY therefore reads as NOPARITY, and with fParity 1 the same record reads as
    // EVENPARITY.
    unsigned fParity;
    BYTE parity;
    int expected;
};

TEST(SerialParity, ParityCountsOnlyWhenCheckingIsOn) {
    const ParityState states[] = {
        {0, EVENPARITY, NOPARITY}, {0, ODDPARITY, NOPARITY},   {0, SPACEPARITY, NOPARITY},
        {1, EVENPARITY, EVENPARITY}, {1, MARKPARITY, MARKPARITY}, {1, NOPARITY, NOPARITY},
    };
    for (const ParityState& s : states) {
        DCB dcb = {};
        dcb.fParity = s.fParity;
        dcb.Parity = s.parity;
        EXPECT_EQ(CSerial::ParityOf(dcb), s.expected) << "fParity " << s.fParity << " Parity "
                                                      << int(s.parity);
    }
}

TEST_F(SerialOpen, FlowControlModesReachThePort) {
    OpenOn(R"({"role":"silent"})");
    // The pty behind the port keeps the XON/XOFF pair and the CTS flag; the
    // DTR and RTS modes are not kept by Wine's emulation, so they are checked
    // on the record above instead.
    for (const FlowFields& f : kFlowTable) {
        ASSERT_EQ(m_port.ApplyFlowControl(f.mode), 0) << f.mode;
        const DCB dcb = StateOf(m_port.Handle());
        EXPECT_EQ(dcb.fOutX, f.outX) << f.mode;
        EXPECT_EQ(dcb.fInX, f.inX) << f.mode;
        EXPECT_EQ(dcb.fOutxCtsFlow, f.ctsFlow) << f.mode;
    }
    // Only these two modes are read back through the port. FLOW_HARDWARE is recognised by the DTR
    // and RTS handshakes, which the emulation does not keep, so a query could not find it here.
    ASSERT_EQ(m_port.ApplyFlowControl(CSerial::FLOW_XONXOFF), 0);
    EXPECT_EQ(m_port.QueryFlowControl(), CSerial::FLOW_XONXOFF);
    ASSERT_EQ(m_port.ApplyFlowControl(CSerial::FLOW_NONE), 0);
    EXPECT_EQ(m_port.QueryFlowControl(), CSerial::FLOW_NONE);
}

struct ReadModeCase {
    int mode;
    // The one read field that differs between the modes: 0 switches the interval time-out off, so
    // a read waits for all its bytes, while MAXDWORD makes it return at once. Both totals are 0
    // either way.
    DWORD interval;
};

TEST_F(SerialOpen, ReadModeSetsTheReadFieldsAndKeepsTheWriteFields) {
    OpenOn(R"({"role":"silent"})");
    const ReadModeCase modes[] = {{CSerial::READ_UNTIL_COMPLETE, 0},
                                  {CSerial::READ_IMMEDIATE, MAXDWORD}};
    for (const ReadModeCase& m : modes) {
        // All five values are non-zero and different, so a field left alone or mixed up with
        // another shows. After the call 5, 6, 8 must have become the interval, 0, 0, while 7 and
        // 11 stay. The preset is applied again for each mode so the second does not start from the
        // first one's result.
        COMMTIMEOUTS preset = {5, 6, 8, 7, 11};
        ASSERT_TRUE(SetCommTimeouts(m_port.Handle(), &preset));
        ASSERT_EQ(m_port.ApplyReadMode(m.mode), 0) << m.mode;
        const COMMTIMEOUTS t = TimeoutsOf(m_port.Handle());
        EXPECT_EQ(t.ReadIntervalTimeout, m.interval) << m.mode;
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u) << m.mode;
        EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u) << m.mode;
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 7u) << m.mode;
        EXPECT_EQ(t.WriteTotalTimeoutConstant, 11u) << m.mode;
    }
}

TEST_F(SerialOpen, EventMaskIsTheOneLastApplied) {
    OpenOn(R"({"role":"silent"})");
    // The new mask replaces the opening one instead of adding to it: EV_BREAK and EV_ERR are gone
    // from the value read back.
    ASSERT_EQ(m_port.ApplyEventMask(EV_RXCHAR | EV_TXEMPTY), 0);
    EXPECT_EQ(m_port.QueryEventMask(), static_cast<DWORD>(EV_RXCHAR | EV_TXEMPTY));
    EXPECT_EQ(m_port.m_nLastError, 0);

    // The event character adds EV_RXFLAG to the mask, once however often.
    ASSERT_EQ(m_port.ApplyEventCharacter('~', true), 0);
    ASSERT_EQ(m_port.ApplyEventCharacter('~', true), 0);
    EXPECT_EQ(m_port.QueryEventMask(), static_cast<DWORD>(EV_RXCHAR | EV_TXEMPTY | EV_RXFLAG));
    // Applying a plain mask drops the EV_RXFLAG that the event character had added. Setting the
    // character with false must then leave the mask as it is, so EV_RXCHAR alone remains.
    ASSERT_EQ(m_port.ApplyEventMask(EV_RXCHAR), 0);
    ASSERT_EQ(m_port.ApplyEventCharacter('~', false), 0);
    EXPECT_EQ(m_port.QueryEventMask(), static_cast<DWORD>(EV_RXCHAR));
}

// ---------------------------------------------------------------------------
// Writes and reads on an overlapped object

TEST_F(SerialOpen, BytesGoOutAndComeBack) {
    OpenOn(R"({"role":"echo"})");
    // Without this the read could run before the echo arrives and succeed with 0 bytes, as the
    // opening mode does not wait.
    ASSERT_EQ(m_port.ApplyReadMode(CSerial::READ_UNTIL_COMPLETE), 0);
    DWORD written = 0;
    ASSERT_EQ(m_port.WriteBytes("hello", 5, &written, nullptr, INFINITE), 0);
    EXPECT_EQ(written, 5u);
    // One byte more than is read, and zeroed, so the five characters end in a NUL for the string
    // comparison.
    char buffer[6] = {};
    DWORD read = 0;
    ASSERT_EQ(m_port.ReadBytes(buffer, 5, &read, nullptr, 3000), 0);
    EXPECT_EQ(read, 5u);
    EXPECT_STREQ(buffer, "hello");
}

TEST_F(SerialOpen, WriteTextSendsTheTextWithoutItsNul) {
    OpenOn(R"({"role":"silent"})");
    DWORD written = 0;
    ASSERT_EQ(m_port.WriteText("text", &written, nullptr, 2000), 0);
    EXPECT_EQ(written, 4u);
    // An empty text is a success that sends nothing. The total of 4 + 0 + 4 = 8 bytes below would
    // be off, or hold a stray NUL, if it sent its terminator.
    ASSERT_EQ(m_port.WriteText("", nullptr, nullptr, 2000), 0);
    ASSERT_EQ(m_port.WriteText("more", nullptr, nullptr, INFINITE), 0);
    EXPECT_EQ(Received(8), "textmore");
}

TEST_F(SerialOpen, ReadTimesOutAndTheNextByteIsStillThere) {
    OpenOn(R"({"role":"send","bytes":"5a","after":1})");
    ASSERT_EQ(m_port.ApplyReadMode(CSerial::READ_UNTIL_COMPLETE), 0);
    unsigned char byte = 0;
    // Starts at 99 so that the 0 after the time-out must have been stored by the call.
    DWORD read = 99;
    Stopwatch watch;
    EXPECT_EQ(m_port.ReadBytes(&byte, 1, &read, nullptr, 300), ERROR_TIMEOUT);
    const DWORD elapsed = watch.ElapsedMs();
    EXPECT_EQ(m_port.m_nLastError, ERROR_TIMEOUT);
    EXPECT_EQ(read, 0u);
    // The lower bound sits under 300 ms to allow for coarse timer ticks; the wide upper bound
    // allows for a busy machine.
    EXPECT_GE(elapsed, 250u);
    EXPECT_LT(elapsed, 3000u);

    // The cancelled read is really gone: it does not take the next byte.
    ASSERT_EQ(m_port.WriteBytes("!", 1, nullptr, nullptr, INFINITE), 0);
    ASSERT_EQ(m_port.ReadBytes(&byte, 1, &read, nullptr, 3000), 0);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(byte, 0x5A);
}

TEST_F(SerialOpen, ReadWithTheCallersRecordReturnsAtOnceAndCompletesThere) {
    OpenOn(R"({"role":"send","bytes":"c3","after":1})");
    ASSERT_EQ(m_port.ApplyReadMode(CSerial::READ_UNTIL_COMPLETE), 0);
    OVERLAPPED record = {};
    // A manual-reset event stays signalled after the wait below, so the wait does not use up the
    // completion before GetOverlappedResult looks at it.
    record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(record.hEvent, nullptr);
    unsigned char byte = 0;
    DWORD read = 0;
    Stopwatch watch;
    // With a caller's record, 0 means the read was started, not that it has finished. The record,
    // its event and the byte must all stay alive until completion, and the final count comes from
    // GetOverlappedResult.
    ASSERT_EQ(m_port.ReadBytes(&byte, 1, &read, &record, 100), 0);
    EXPECT_LT(watch.ElapsedMs(), 1000u);
    // An unsignalled event shows that the read is still pending: the device sends its byte only
    // after it has received one, and none has been written yet.
    EXPECT_EQ(WaitForSingleObject(record.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    ASSERT_EQ(m_port.WriteBytes("!", 1, nullptr, nullptr, INFINITE), 0);
    ASSERT_EQ(WaitForSingleObject(record.hEvent, 3000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(m_port.Handle(), &record, &read, FALSE));
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(byte, 0xC3);
    CloseHandle(record.hEvent);
}

TEST_F(SerialOpen, CancelEventCutsAWaitingReadShort) {
    OpenOn(R"({"role":"send","bytes":"7e","after":1})");
    ASSERT_EQ(m_port.ApplyReadMode(CSerial::READ_UNTIL_COMPLETE), 0);
    HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(cancel, nullptr);
    m_port.SetCancelEvent(cancel);

    // Static storage stays valid past the end of the test body, so even a read that was still
    // pending then would have a live byte to write to.
    static unsigned char byte;
    int code = -1;
    DWORD elapsed = 0;
    std::thread reader([&] {
        Stopwatch watch;
        code = m_port.ReadBytes(&byte, 1, nullptr, nullptr, 20000);
        elapsed = watch.ElapsedMs();
    });
    // Gives the reader time to get into its wait, so the event interrupts a read in progress. An
    // elapsed time under 10000 ms then cannot be the read's own 20000 ms limit.
    Sleep(300);
    SetEvent(cancel);
    // The join must come before code and elapsed are read: the reader thread writes them without a
    // lock, and only its end makes them ready for this thread.
    reader.join();
    EXPECT_EQ(code, ERROR_OPERATION_ABORTED);
    EXPECT_EQ(m_port.m_nLastError, ERROR_OPERATION_ABORTED);
    EXPECT_LT(elapsed, 10000u);

    // With the event cleared the object reads as before, and the cancelled
    // read has not taken the byte.
    ResetEvent(cancel);
    ASSERT_EQ(m_port.WriteBytes("!", 1, nullptr, nullptr, INFINITE), 0);
    DWORD read = 0;
    ASSERT_EQ(m_port.ReadBytes(&byte, 1, &read, nullptr, 3000), 0);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(byte, 0x7E);
    // The object is told to forget the event before the handle is closed, since m_port outlives
    // the test body and would otherwise go on holding a dead handle.
    m_port.SetCancelEvent(nullptr);
    CloseHandle(cancel);
}

TEST_F(SerialOpen, AwaitCommEventReportsAReceivedCharacter) {
    // The device speaks first; the byte waits in the driver's queue.
    OpenOn(R"({"role":"send","bytes":"31","after":0})");
    ASSERT_TRUE(serialtest::WaitForInput(m_port.Handle(), 3000));
    // Narrows the opening mask to received characters, so a break or a line error cannot end the
    // wait. The byte is not read anywhere in this test and is still queued for the second wait.
    ASSERT_EQ(m_port.ApplyEventMask(EV_RXCHAR), 0);
    ASSERT_EQ(m_port.AwaitCommEvent(nullptr, 2000), 0);
    EXPECT_EQ(m_port.m_dwEvents & EV_RXCHAR, static_cast<DWORD>(EV_RXCHAR));

    // With the caller's record, an event that is there at once also
    // signals the caller's event.
    m_port.m_dwEvents = 0;
    OVERLAPPED record = {};
    record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(record.hEvent, nullptr);
    ASSERT_EQ(m_port.AwaitCommEvent(&record, 2000), 0);
    EXPECT_EQ(WaitForSingleObject(record.hEvent, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(m_port.m_dwEvents & EV_RXCHAR, static_cast<DWORD>(EV_RXCHAR));
    CloseHandle(record.hEvent);
}

// ---------------------------------------------------------------------------
// An object opened without overlapped I/O

struct RefusedCall {
    const char* name;
    std::function<int(CSerial&)> call;
};

TEST_F(SerialOpen, BlockingObjectRefusesRecordsAndTimeouts) {
    OpenOn(R"({"role":"silent"})", false);
    static char buffer[4];
    static OVERLAPPED record;
    // An object opened for blocking use has no event to wait on, so it takes neither a record nor
    // a finite limit. Even a time-out of 0 is refused, as the WriteText row shows; only INFINITE
    // without a record is accepted.
    const RefusedCall calls[] = {
        {"ReadBytes with a time-out", [](CSerial& p) { return p.ReadBytes(buffer, 1, nullptr, nullptr, 100); }},
        {"ReadBytes with a record", [](CSerial& p) { return p.ReadBytes(buffer, 1, nullptr, &record, INFINITE); }},
        {"WriteBytes with a time-out", [](CSerial& p) { return p.WriteBytes("a", 1, nullptr, nullptr, 100); }},
        {"WriteBytes with a record", [](CSerial& p) { return p.WriteBytes("b", 1, nullptr, &record, INFINITE); }},
        {"WriteText with a time-out", [](CSerial& p) { return p.WriteText("c", nullptr, nullptr, 0); }},
        {"AwaitCommEvent with a time-out", [](CSerial& p) { return p.AwaitCommEvent(nullptr, 100); }},
        {"AwaitCommEvent with a record", [](CSerial& p) { return p.AwaitCommEvent(&record, INFINITE); }},
    };
    for (const RefusedCall& c : calls) {
        EXPECT_EQ(c.call(m_port), ERROR_INVALID_FUNCTION) << c.name;
        EXPECT_EQ(m_port.m_nLastError, ERROR_INVALID_FUNCTION) << c.name;
    }
    // Without a time-out it blocks until done.
    DWORD written = 0;
    ASSERT_EQ(m_port.WriteBytes("done", 4, &written, nullptr, INFINITE), 0);
    EXPECT_EQ(written, 4u);
    // The refused writes carried "a", "b" and "c". Finding exactly "done" on the device shows that
    // the refusals came before any byte was sent.
    EXPECT_EQ(Received(4), "done");
}

TEST_F(SerialOpen, BlockingReadWithoutTimeoutReturnsWhatIsThere) {
    OpenOn(R"({"role":"send","bytes":"6b","after":1})", false);
    // The opening read mode returns at once with whatever has arrived.
    char byte = 0;
    DWORD read = 99;
    // Success with a count of 0 is a normal answer in this mode, so a caller must check the count
    // and not only the code. INFINITE satisfies the rule for blocking objects but does not make
    // the read wait for data.
    ASSERT_EQ(m_port.ReadBytes(&byte, 1, &read, nullptr, INFINITE), 0);
    EXPECT_EQ(read, 0u);

    ASSERT_EQ(m_port.WriteBytes("!", 1, nullptr, nullptr, INFINITE), 0);
    // The read itself does not wait, so the test first waits until the reply is in the receive
    // queue; otherwise the read could again return 0 bytes. The scripted byte 6b is 'k'.
    ASSERT_TRUE(serialtest::WaitForInput(m_port.Handle(), 3000));
    ASSERT_EQ(m_port.ReadBytes(&byte, 1, &read, nullptr, INFINITE), 0);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(byte, 'k');
}

}  // namespace
