// Status codes of the XML document services: every call gives one, negative on failure.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tessera {

using Status = std::int32_t;

namespace status {
inline constexpr Status Ok = 0;                                     // done; an attribute was present
inline constexpr Status False = 1;                                  // done; the attribute or node is absent
inline constexpr Status Fail = static_cast<Status>(0x80004005);     // unspecified failure
inline constexpr Status OutOfMemory = static_cast<Status>(0x8007000E);
inline constexpr Status InvalidArg = static_cast<Status>(0x80070057);  // e.g. removing a node that is no child
inline constexpr Status AccessDenied = static_cast<Status>(0x80070005);
inline constexpr Status NotFound = static_cast<Status>(0x80070002);  // file or folder missing
inline constexpr Status DiskFull = static_cast<Status>(0x80070070);
}  // namespace status

// True for every failure code.
constexpr bool Failed(Status s) { return s < 0; }

// The status code that stands for a POSIX errno value.
Status StatusFromErrno(int err);

// A short English name of a status code ("disk full", ...); never empty.
std::string DescribeStatus(Status s);

// The error value raised by a tested call: holds just the failure code.
class XmlError : public std::exception {
public:
    explicit XmlError(Status code) : m_code(code) {}
    Status code() const noexcept { return m_code; }
    const char* what() const noexcept override { return "XML document service failed"; }

private:
    Status m_code;
};

// A tested call: raises XmlError for a failure code and gives the status back otherwise.
inline Status Tested(Status s) {
    if (Failed(s)) throw XmlError(s);
    return s;
}

}  // namespace tessera
