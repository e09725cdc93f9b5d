/*
 * Turns errno values into status codes and status codes into English text; the stream operator
 * adds the hexadecimal code to what DescribeStatus gives.
 */
#include "xml/Status.h"

#include <cerrno>
#include <cstdio>
#include <ostream>

namespace tessera {

Status StatusFromErrno(int err) {
    switch (err) {
    case 0: return status::Ok;
    case EACCES:
    case EPERM:
    case EROFS: return status::AccessDenied;
    case ENOENT:
    case ENOTDIR: return status::NotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return status::DiskFull;
    case ENOMEM: return status::OutOfMemory;
    // Any other nonzero value, such as EIO, still becomes a negative code, so Failed holds for it.
    default: return status::Fail;
    }
}

std::string DescribeStatus(Status s) {
    switch (s.code()) {
    case status::Ok.code(): return "success";
    case status::False.code(): return "absent";
    case status::Fail.code(): return "unspecified failure";
    case status::OutOfMemory.code(): return "out of memory";
    case status::InvalidArg.code(): return "invalid argument";
    case status::AccessDenied.code(): return "access denied";
    case status::NotFound.code(): return "not found";
    case status::DiskFull.code(): return "disk full";
    default: {
        // The longest text, such as "status 0X80070001", takes 17 characters and a closing null,
        // so it fits.
        char buf[32];
        std::snprintf(buf, sizeof buf, "status %#08X", static_cast<unsigned>(s.code()));
        return buf;
    }
    }
}

std::ostream& operator<<(std::ostream& out, Status s) {
    char code[16];
    // The cast makes a negative code print as its 32 bits: Fail gives 0x80004005.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(s.code()));
    return out << DescribeStatus(s) << " (" << code << ")";
}

}  // namespace tessera
