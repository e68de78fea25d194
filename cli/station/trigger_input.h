// The operator's start keys for a fixture of fixed adapters (--trigger key):
// standard input, read without ever blocking the station. On a console each
// key counts as it is pressed (no Enter needed after a digit; a footswitch
// types Enter); from a pipe or a file (a test executive) the same keys come
// as lines. Each platform has its own (the console's modes differ); the
// keys' meaning is one source (trigger_keys.h).
#pragma once

#include <memory>
#include <string>

class CTriggerInput {
public:
    CTriggerInput();
    // Gives the console its own modes back.
    ~CTriggerInput();
    CTriggerInput(const CTriggerInput&) = delete;
    CTriggerInput& operator=(const CTriggerInput&) = delete;

    // Takes standard input: a console's keys one by one, without echo (the
    // stop keys stay as they are); false when there is no input at all.
    bool Open();
    // True when the keys come from a console, one by one.
    bool FromConsole() const;
    // Waits up to `waitMs` for input and appends what came; false once the
    // input has ended (or failed). Where the system cannot wait for a pipe
    // (Wine), the read waits until bytes come or the input ends.
    bool Read(std::string& bytes, unsigned waitMs);
    // False once a Read has had to wait without a limit: the reader may then
    // still be inside it when the station ends.
    bool ReadsEndInTime() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
