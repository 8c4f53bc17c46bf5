// launcher-stamp's one vocabulary of errors and warnings. Every layer says
// what went wrong as a code and the facts that go with it, never in words:
// the front ends' messages module (messages/) turns them into the one line
// that the user reads, so that each message is worded, and escaped, once.
// Tests check codes in-process, where the code is what they mean.
//
// Result<T> is a T or an Error (std::expected, which clang 14 lacks, would
// do the same); Status is the Result of a step that gives nothing back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

// Why something is refused. The comment of each says which facts it fills.
enum class Code {
    // Text (core/code_page.h, core/utf8.h).
    not_utf8,                   // -
    character_never_held,       // value: the code point; name: its kind
    character_not_held,         // value: the code point; limit: the code page
    character_needs_code_page,  // value: the code point
    byte_stands_for_nothing,    // value: the byte; offset; limit: the code page
    stored_not_utf8,            // -  (a stored command read in code page 65001)

    // Signatures (core/authenticode.h). A signed launcher whose signature
    // does not hold is not genuine; one whose signature cannot be checked
    // here (signature_cannot_be_checked says which) may still be.
    certificate_table_too_short,      // size: the table's
    certificate_entry_length,         // value: the first entry's dwLength; size: the table's
    certificate_entry_type,           // value: its wRevision; limit: its wCertificateType
    certificate_entry_extra,          // offset, size: the bytes; other_offset: the entry's
    certificate_table_extra,          // offset, size: the bytes, after the entries
    signature_not_signed_data,        // -
    signature_not_indirect_data,      // -
    signature_holds_no_digest,        // -
    signature_altered,                // name: the digest algorithm of the file's digest
    signature_changed_after_signing,  // name: the digest algorithm
    digest_algorithm_unknown,         // name: its object identifier, dotted
    digest_algorithm_weak,            // name: the algorithm
    signing_algorithm_unknown,        // name: its object identifier, dotted
    signature_check_failed,           // system: the crypto's own words
    digest_failed,                    // name: the digest algorithm
};

// What is worth telling, though the work was done. As for Code.
enum class WarningCode {
    none,
};

// The facts of an error or a warning. Which fields a code fills is said
// beside it; the others stay empty.
struct Facts {
    std::string name{};        // what is named: a section, a file, an algorithm, ...
    std::string other_name{};  // a second one, where two meet
    std::string bytes{};       // stored bytes, shown as the run's code page reads them
    std::string system{};      // the system's own words for a call that failed
    uint64_t offset = 0, size = 0;
    uint64_t other_offset = 0, other_size = 0;
    uint64_t value = 0, limit = 0;
};

struct Error {
    Code code;
    Facts facts;
};

struct Warning {
    WarningCode code;
    Facts facts;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    explicit operator bool() const { return state_.index() == 0; }
    T& operator*() { return std::get<0>(state_); }
    const T& operator*() const { return std::get<0>(state_); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    explicit operator bool() const { return !error_; }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

inline Error failure(Code code, Facts facts = {})
{
    return Error{code, std::move(facts)};
}
