/*
 * Turns errno values into status codes and status codes into short texts; each switch has a
 * default, so an unlisted value still gets an answer.
 */
#include "Status.h"

#include <cerrno>
#include <cstdio>

namespace tessera {

Status StatusFromErrno(int err) {
    switch (err) {
    case 0: return status::Ok;
    case EACCES:
    case EPERM:
    case EROFS: return status::AccessDenied;
    case ENOENT:
    case ENOTDIR: return status::NotFound;
    // A spent quota (EDQUOT) and a file over the size limit (EFBIG) also count as DiskFull.
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return status::DiskFull;
    case ENOMEM: return status::OutOfMemory;
    default: return status::Fail;
    }
}

std::string DescribeStatus(Status s) {
    switch (s) {
    case status::Ok: return "success";
    case status::False: return "absent";
    case status::Fail: return "unspecified failure";
    case status::OutOfMemory: return "out of memory";
    case status::InvalidArg: return "invalid argument";
    case status::AccessDenied: return "access denied";
    case status::NotFound: return "not found";
    case status::DiskFull: return "disk full";
    default: {
        char buf[32];
        // %X takes an unsigned value. The width of 8 includes the 0X, so 5 gives 0X000005, while
        // 0x80004003 needs ten characters and gets them.
        std::snprintf(buf, sizeof buf, "status %#08X", static_cast<unsigned>(s));
        return buf;
    }
    }
}

}  // namespace tessera
