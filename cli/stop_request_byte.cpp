#include "cli/stop_request_byte.h"

namespace {

// One letter per request; a newline (what an operator typing at a unit
// would send) and anything unknown is Ctrl+C.
struct RequestByte {
    StopRequest request;
    char byte;
};
const RequestByte kRequestBytes[] = {
    {StopRequest::kInterrupt, 'i'}, {StopRequest::kTerminate, 't'}, {StopRequest::kHangUp, 'h'},
    {StopRequest::kClose, 'c'},     {StopRequest::kLogOff, 'l'},    {StopRequest::kShutDown, 's'},
};

}  // namespace

char StopRequestByte(StopRequest request) {
    for (const RequestByte& entry : kRequestBytes) {
        if (entry.request == request) return entry.byte;
    }
    return 'i';
}

StopRequest StopRequestFromByte(int byte) {
    for (const RequestByte& entry : kRequestBytes) {
        if (entry.byte == byte) return entry.request;
    }
    return StopRequest::kInterrupt;
}
