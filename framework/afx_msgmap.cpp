/*
 * Finds and runs the handler for a message: DispatchToMap begins with the table the object's
 * virtual GetMessageMap returns, tests its entries in order through Matches, then follows the
 * map's link to the base until the root's null link.
 */
#include "framework/afx_msgmap.h"

namespace {

bool Matches(const MessageMapEntry& entry, UINT message, UINT code, UINT id) {
    if (entry.nMessage != message) return false;
    // Window messages match on the message alone; commands and control
    // notifications also on their code and id.
    if (message != WM_COMMAND) return true;
    return entry.nCode == code && entry.nID == id;
}

}  // namespace

const MessageMap* CCmdTarget::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {{0, 0, 0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

bool CCmdTarget::DispatchToMap(UINT message, UINT code, UINT id, LRESULT* result, WPARAM wParam,
                               LPARAM lParam) {
    for (const MessageMap* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const MessageMapEntry* entry = map->pEntries; entry->pfnCall != nullptr; ++entry) {
            if (!Matches(*entry, message, code, id)) continue;
            *result = entry->pfnCall(this, wParam, lParam);
            return true;
        }
    }
    // *result is not written on this path, so a caller must not read it after false unless it set
    // a value first.
    return false;
}
