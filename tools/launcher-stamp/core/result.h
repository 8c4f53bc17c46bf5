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
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

// Why something is refused. The comment of each says which facts it fills.
enum class Code {
    // PE headers (core/pe_image.h), for launchers and programs alike.
    no_mz_signature,            // -
    dos_header_truncated,       // size: the file's
    pe_header_past_end,         // offset: of the PE header
    no_pe_signature,            // offset: where it should be
    optional_header_truncated,  // -
    not_pe32_or_pe32_plus,      // value: the optional header's magic
    optional_header_too_short,  // size; value: the magic

    // Launchers (core/launcher_image.h).
    not_i386,                      // value: the machine
    not_pe32,                      // value: the optional header's magic
    section_table_truncated,       // -
    no_area_section,               // -
    area_section_too_small,        // name: the section; size: what it holds
    area_overlaps_headers,         // offset: of the area
    certificate_table_misplaced,   // offset, size: the table's; value: the file's size
    section_data_past_end,         // name, offset, size: the section's data; value: the file's size
    section_overlaps_headers,      // name, offset, size; value: where the headers end
    sections_overlap,              // name, offset, size; other_name, other_offset, other_size
    certificate_overlaps_headers,  // offset, size: the table's
    certificate_overlaps_section,  // offset, size: the table's; name, other_offset, other_size
    area_without_nul,              // name: the section
    area_not_stamped,              // name: the section; offset; value: the byte there;
                                   // limit: the byte that stamping writes there
    area_damaged,                  // -  (no NUL ends the stored command)
    certificate_table_not_last,    // offset, size: the table's

    // Launchers, as the commands meet them (core/genuine_launcher.h).
    launcher_too_large,      // what file_too_large fills, for a launcher
    command_file_too_large,  // what file_too_large fills, for a command file
    launcher_signed,         // -  (stamping would break the signature)
    target_not_launcher,     // -  (the file that a launcher would replace)
    target_signed,           // -
    target_unreadable,       // cause: the file error
    not_genuine,             // build, release; value: a Difference::Kind; offset, size,
                             // name: the section; limit: 1 when the file is signed
    cannot_write_output,     // -

    // Commands (core/command_rules.h).
    command_too_long,          // size
    command_holds_nul,         // offset
    quote_never_closed,        // bytes: the program path after the quote
    unquoted_path_with_blank,  // bytes: the program path

    // Text (core/code_page.h, core/utf8.h).
    not_utf8,                   // -
    character_never_held,       // value: the code point; name: its kind
    character_not_held,         // value: the code point; limit: the code page
    character_needs_code_page,  // value: the code point
    byte_stands_for_nothing,    // value: the byte; offset; limit: the code page
    stored_not_utf8,            // -  (a stored command read in code page 65001)

    // Program files (core/program_facts.h, platform/manifest_xml.h,
    // platform/program_file.h).
    not_executable_image,          // -  (the file header does not say so)
    resources_outside_data,        // name: which part, "the resource directory", ...
    manifest_entry_not_directory,  // -
    manifest_entry_is_directory,   // -
    manifest_too_large,            // size; limit: what is read
    manifest_outside_data,         // size; offset: its RVA
    program_file_unreadable,       // name: the file; cause: why (the Files codes, or these)
    program_not_regular,           // -
    program_became_shorter,        // -
    manifest_not_well_formed,      // -  (its XML)
    manifest_has_doctype,          // -  (a document type declaration, which is not read)
    manifest_reader_unavailable,   // system: why Windows' XML reader cannot be had

    // Signatures (core/authenticode.h). A signed launcher whose signature
    // does not hold is not genuine; one whose signature cannot be checked
    // here (signature_cannot_be_checked says which) may still be.
    certificate_table_too_short,  // size: the table's
    certificate_entry_length,     // value: the first entry's dwLength; size: the table's
    certificate_entry_type,       // value: its wRevision; limit: its wCertificateType
    certificate_entry_extra,      // offset, size: the bytes; other_offset: the entry's
    certificate_table_extra,      // offset, size: the bytes; other_offset: the entry before
    signature_not_signed_data,    // -
    signature_not_indirect_data,  // -
    signature_holds_no_digest,    // -
    signature_altered,            // name: the algorithm of the file's digest
    changed_after_signing,        // name: the algorithm of the file's digest
    digest_algorithm_unknown,     // name: its object identifier, dotted
    digest_algorithm_weak,        // name: the algorithm
    signing_algorithm_unknown,    // name: its object identifier, dotted
    signature_check_failed,       // system: the crypto's own words
    digest_failed,                // name: the digest algorithm

    // Files (platform/files.h, replace/file_replacement.h). `system` holds
    // the system's own words for the call that failed; `name` a file other
    // than the one that the message is about. The errors of a read take
    // other_name: the file read, when the message names another first (a
    // command file).
    file_absent,                 // system: nothing has that name (the only error read as absent)
    file_cannot_open,            // system
    file_cannot_read,            // system
    file_not_regular,            // value: its FileKind
    file_too_large,              // size (0: it grew past `limit` as it was read); limit
    file_name_not_unicode,       // -  (Windows: a name that no UTF-16 name stands for)
    file_cannot_look_up,         // system
    file_link_unfollowable,      // system
    file_link_not_unicode,       // -
    file_appeared,               // -  (found when the replacement began)
    file_read_only,              // -  (Windows' read-only attribute)
    file_rights_unreadable,      // name: the file whose rights a new file takes; system
    file_name_taken,             // -  (a temporary name: the next is tried)
    file_temporary_uncreatable,  // name: the temporary file; system
    file_temporary_names_taken,  // -
    file_cannot_remove,          // system
    // Once the temporary file exists: the file is unchanged. When the
    // temporary file cannot be removed, other_name names it and
    // other_system says why.
    file_cannot_write,            // name: the temporary file; system
    file_cannot_set_permissions,  // system
    file_acl_not_copied,          // system
    file_attribute_not_copied,    // name: the attribute ("" for the list of them); system
    file_cannot_flush,            // name: the temporary file; system
    file_cannot_read_back,        // name: the temporary file; system
    file_reads_back_differently,  // name: the temporary file
    file_appeared_at_rename,      // -
    file_cannot_replace,          // system
    // The file is no longer what it was.
    file_replaced_new_left_in,  // name: the temporary file, which holds the new content; system
    file_replaced_folder_unopenable,   // system
    file_replaced_folder_not_flushed,  // system
};

// What a name that is not a regular file is (Facts::value of
// file_not_regular).
enum class FileKind : uint64_t {
    regular,
    folder,
    fifo,
    character_device,
    block_device,
    socket,
    device,  // Windows: a console, a pipe, NUL, ...
    other,
};

// What a file lost with its owner and group (Facts::value of
// WarningCode::owner_not_kept): bits.
enum OwnerLoss : uint64_t {
    lost_setuid_setgid = 1,
    lost_capabilities = 2,
};

// What is worth telling, though the work was done. As for Code.
enum class WarningCode {
    // Commands (core/command_rules.h).
    command_empty,              // -
    command_begins_with_blank,  // -
    control_byte,               // value: the byte; offset
    program_not_full_path,      // bytes: the program
    program_under_system32,     // bytes: the program; other_bytes: it through Sysnative
    program_is_batch_file,      // bytes: the program
    command_runs_cmd,           // bytes: the switch (/c or /k, as written)
    program_not_startable,      // bytes: the program; name: its extension
    environment_variable,       // bytes: the %NAME%
    backslash_before_quote,     // bytes: the argument; other_bytes: its text inside the quotes
    installer_name,             // name: the word ("install", "setup", ...)

    // Program files (core/program_facts.h): name: the program's file.
    program_not_a_program,           // cause: why not
    program_is_dll,                  // -
    program_is_driver,               // -
    program_other_subsystem,         // value: the subsystem
    program_manifest_unreadable,     // cause: why
    program_asks_for_administrator,  // other_name: the level as written; value: 1 for
                                     // requireAdministrator, which always asks
    program_is_console,              // -

    // Launchers, as the commands meet them.
    signature_removed,         // -
    replaced_signed_launcher,  // -

    // Files (replace/file_replacement.h), as for Code.
    other_hard_links_keep_old,  // value: how many other hard links the replaced file had
    hard_links_unchecked,       // system
    owner_not_kept,             // system; value: the OwnerLoss bits of what went with it
};

// The facts of an error or a warning. Which fields a code fills is said
// beside it; the others stay empty.
struct Facts {
    std::string name{};        // what is named: a section, a file, an algorithm, ...
    std::string other_name{};  // a second one, where two meet
    std::string bytes{};       // stored bytes, shown as the run's code page reads them
    std::string other_bytes{};
    std::string system{};        // the system's own words for a call that failed
    std::string other_system{};  // and for a second one
    std::string build{};         // a carried launcher's build ("gcc", "clang")
    std::string release{};       // and its release, when an earlier one's
    uint64_t offset = 0, size = 0;
    uint64_t other_offset = 0, other_size = 0;
    uint64_t value = 0, limit = 0;
};

struct Error {
    Code code;
    Facts facts;
    // What it comes from, when it wraps another error: a program file that
    // cannot be read, and why.
    std::shared_ptr<const Error> cause{};
};

struct Warning {
    WarningCode code;
    Facts facts;
    std::shared_ptr<const Error> cause{};
};

template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    explicit operator bool() const { return state_.index() == 0; }
    T& operator*() { return std::get<0>(state_); }
    const T& operator*() const { return std::get<0>(state_); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }
    const E& error() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    explicit operator bool() const { return !error_; }
    const E& error() const { return *error_; }

private:
    std::optional<E> error_;
};

using Status = Result<void>;

inline Error failure(Code code, Facts facts = {})
{
    return Error{code, std::move(facts)};
}

inline Error failure(Code code, Facts facts, Error cause)
{
    return Error{code, std::move(facts), std::make_shared<const Error>(std::move(cause))};
}
