#include "platform/host/medium_failure_host.h"
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Room for a reason that quotes a drive's path whole.
char Failure[PATH_MAX + 256];

} // namespace

const char* MediumFailure() {
    return Failure;
}

void ForgetMediumFailure() {
    Failure[0] = 0;
}

uint8_t FailMedium(uint8_t status, const char* reason) {
    std::snprintf(Failure, sizeof Failure, "%s", reason);
    return status;
}

uint8_t FailMediumWithErrno(uint8_t status, int error) {
    return FailMedium(status, std::strerror(error));
}
