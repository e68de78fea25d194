// Message maps: each class that handles window messages or commands keeps a
// static table of (message, notification code, control or command id, handler)
// and a link to its base class's table. Dispatch walks the tables from the
// most derived class to the root and calls the first handler that matches,
// so a derived class overrides an entry of its base by listing it itself.
//
//   class CMyDlg : public CDialogEx { ... DECLARE_MESSAGE_MAP() };
//
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialogEx)
//       ON_WM_PAINT()
//       ON_BN_CLICKED(IDOK, &CMyDlg::OnStart)
//   END_MESSAGE_MAP()
#pragma once

#include <windows.h>

#include <shellapi.h>  // HDROP of WM_DROPFILES

class CCmdTarget;

// A table entry calls its handler through a small function made for it by the
// entry's macro: it turns the target back into the class that listed the
// entry (a static downcast, which adjusts the pointer under multiple
// inheritance too), calls the
// member function with what it takes of the message's parameters, and
// converts its result into the message's result.
typedef LRESULT (*AfxHandlerCall)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
    UINT nMessage;           // WM_COMMAND for commands and control notifications
    UINT nCode;              // notification code (0 for commands and BN_CLICKED)
    UINT nID;                // command or control id; 0 for window messages
    AfxHandlerCall pfnCall;  // null ends the table
};

struct MessageMap {
    const MessageMap* (*pfnGetBaseMap)();  // null at the root
    const MessageMapEntry* pEntries;
};

// The root of every chain of message maps: something that can receive
// commands (the application) or window messages (windows and dialogs).
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    // Looks for a handler of (message, code, id) in this object's tables and
    // calls it. Returns true when one was found; *result then holds the value
    // that the message returns (0 for handlers that return nothing).
    // wParam and lParam reach the handlers of window messages that take them.
    bool DispatchToMap(UINT message, UINT code, UINT id, LRESULT* result, WPARAM wParam = 0,
                       LPARAM lParam = 0);

protected:
    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const;
};

// --- Declaring and filling a class's table --------------------------------

#define DECLARE_MESSAGE_MAP()                             \
protected:                                                \
    static const MessageMap* GetThisMessageMap();         \
    const MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const MessageMap* theClass::GetThisMessageMap() {                                 \
        using ThisClass [[maybe_unused]] = theClass;  /* unused by empty tables */    \
        using TheBaseClass = baseClass;                                               \
        static const MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                          \
            {0, 0, 0, nullptr}                                                     \
        };                                                                         \
        static const MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
        return &map;                                                               \
    }

// The calls are lambdas defined inside the class's own member function, so
// they may reach its protected handlers; a handler that cannot be called as
// the entry expects does not compile.
#define KEL_AFX_CALL_VOID(memberFxn)                     \
    [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT {  \
        (static_cast<ThisClass*>(target)->*(memberFxn))(); \
        return 0;                                        \
    }
#define KEL_AFX_CALL_CURSOR(memberFxn)                                            \
    [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT {                           \
        HCURSOR cursor = (static_cast<ThisClass*>(target)->*(memberFxn))();       \
        return reinterpret_cast<LRESULT>(cursor);                                 \
    }

// --- Entries ----------------------------------------------------------------

#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, 0, static_cast<UINT>(id), KEL_AFX_CALL_VOID(memberFxn)},
#define ON_CONTROL(code, id, memberFxn) \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), KEL_AFX_CALL_VOID(memberFxn)},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)

// A message of the class's own (WM_APP range): LRESULT handler(WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFxn)                                                              \
    {static_cast<UINT>(message), 0, 0, [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT { \
         return (static_cast<ThisClass*>(target)->*(memberFxn))(wParam, lParam);                     \
     }},
// WM_DEVICECHANGE: BOOL OnDeviceChange(UINT event, DWORD_PTR data); the
// result is the message's (TRUE grants a request).
#define ON_WM_DEVICECHANGE()                                                                      \
    {WM_DEVICECHANGE, 0, 0, [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT {     \
         return static_cast<ThisClass*>(target)->OnDeviceChange(static_cast<UINT>(wParam),          \
                                                                static_cast<DWORD_PTR>(lParam));  \
     }},
// WM_TIMER: void OnTimer(UINT_PTR timerId).
#define ON_WM_TIMER()                                                                  \
    {WM_TIMER, 0, 0, [](CCmdTarget* target, WPARAM wParam, LPARAM) -> LRESULT {        \
         static_cast<ThisClass*>(target)->OnTimer(static_cast<UINT_PTR>(wParam));      \
         return 0;                                                                     \
     }},
// WM_DROPFILES: void OnDropFiles(HDROP drop).
#define ON_WM_DROPFILES()                                                              \
    {WM_DROPFILES, 0, 0, [](CCmdTarget* target, WPARAM wParam, LPARAM) -> LRESULT {    \
         static_cast<ThisClass*>(target)->OnDropFiles(reinterpret_cast<HDROP>(wParam)); \
         return 0;                                                                     \
     }},
// WM_ENABLE: void OnEnable(BOOL enabled).
#define ON_WM_ENABLE()                                                              \
    {WM_ENABLE, 0, 0, [](CCmdTarget* target, WPARAM wParam, LPARAM) -> LRESULT {    \
         static_cast<ThisClass*>(target)->OnEnable(static_cast<BOOL>(wParam));       \
         return 0;                                                                  \
     }},

#define ON_WM_PAINT() {WM_PAINT, 0, 0, KEL_AFX_CALL_VOID(&ThisClass::OnPaint)},
#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, 0, 0, KEL_AFX_CALL_CURSOR(&ThisClass::OnQueryDragIcon)},
