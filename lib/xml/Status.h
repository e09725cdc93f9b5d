// Status codes of the XML document services: every call gives one, negative on failure.
#pragma once

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <utility>

namespace tessera {

// The 32-bit status of one call.  A call's status is looked at, tested or ignored on
// purpose (ignore()); dropping it unseen is a compile warning.
class [[nodiscard]] Status {
public:
    // Ok.
    constexpr Status() noexcept = default;
    constexpr explicit Status(std::int32_t code) noexcept : m_code(code) {}

    // The code as the services define it (status::Fail is 0x80004005, ...).
    constexpr std::int32_t code() const noexcept { return m_code; }
    constexpr bool operator==(const Status&) const noexcept = default;
    // Drops a status that is deliberately not examined.
    constexpr void ignore() const noexcept {}

private:
    std::int32_t m_code = 0;
};

namespace status {
inline constexpr Status Ok{0};                                                // done; an attribute was present
inline constexpr Status False{1};                                             // done; the attribute or node is absent
inline constexpr Status Fail{static_cast<std::int32_t>(0x80004005)};          // unspecified failure
inline constexpr Status OutOfMemory{static_cast<std::int32_t>(0x8007000E)};   // memory ran out
inline constexpr Status InvalidArg{static_cast<std::int32_t>(0x80070057)};    // e.g. removing a node that is no child
inline constexpr Status AccessDenied{static_cast<std::int32_t>(0x80070005)};  // no right to read or write it
inline constexpr Status NotFound{static_cast<std::int32_t>(0x80070002)};      // file or folder missing
inline constexpr Status DiskFull{static_cast<std::int32_t>(0x80070070)};      // no room left, or the file too big
}  // namespace status

// True for every failure code.
constexpr bool Failed(Status s) { return s.code() < 0; }

// The status code that stands for a POSIX errno value.
Status StatusFromErrno(int err);

// A short English name of a status code ("disk full", ...); never empty.
std::string DescribeStatus(Status s);
// Writes DescribeStatus(s) and the code in hexadecimal, for test and fuzzer messages.
std::ostream& operator<<(std::ostream& out, Status s);

// The status of a call that gives a value, with that value.  On failure, and where the
// call says so on False, the value is the empty one of its type (an empty node handle,
// no attribute value, 0).
template <typename T>
class [[nodiscard]] Result {
public:
    Result(Status status, T value) : m_status(status), m_value(std::move(value)) {}
    // The status with the empty value.
    Result(Status status)
        requires std::is_default_constructible_v<T>
        : m_status(status), m_value() {}

    Status status() const noexcept { return m_status; }
    // The value, whatever the status.
    T& value() & noexcept { return m_value; }
    const T& value() const& noexcept { return m_value; }
    T&& value() && noexcept { return std::move(m_value); }
    // Drops a result that is deliberately not examined.
    void ignore() const noexcept {}

private:
    Status m_status;
    T m_value;
};

// The error value raised by a tested call: holds just the failure code.
class XmlError : public std::exception {
public:
    explicit XmlError(Status code) : m_code(code) {}
    Status code() const noexcept { return m_code; }
    const char* what() const noexcept override { return "XML document service failed"; }

private:
    Status m_code;
};

// A tested call: raises XmlError for a failure code; Ok and False pass.
inline void Tested(Status s) {
    if (Failed(s)) throw XmlError(s);
}

// A tested call that gives a value: raises XmlError for a failure code, else gives the
// value (the empty one where the status is False).
template <typename T>
T Tested(Result<T> result) {
    Tested(result.status());
    return std::move(result).value();
}

// The value of a call whose status is deliberately not examined: the empty value where
// the call failed.
template <typename T>
T Untested(Result<T> result) {
    return std::move(result).value();
}

}  // namespace tessera
