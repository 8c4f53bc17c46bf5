#include "replace/file_replacement.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>

#include "platform/files.h"

namespace {

Error named(Error error, const std::string& name)
{
    error.facts.name = name;
    return error;
}

// Reads `file` from offset `got`, which `into` already holds, until `into`
// is full or the file ends; how much `into` then holds.
Result<size_t> read_into(const FileHandle& file, Bytes& into, size_t got = 0)
{
    while (got < into.size()) {
        Result<size_t> part = read_at(file, got, into.data() + got, into.size() - got);
        if (!part) return part.error();
        if (*part == 0) break;
        got += *part;
    }
    return got;
}

Status write_all(const FileHandle& file, const Bytes& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        Result<size_t> wrote = write_some(file, bytes.data() + done, bytes.size() - done);
        if (!wrote) return wrote.error();
        done += *wrote;
    }
    return {};
}

// What is at the name being replaced: nothing, or a regular file that may
// be replaced, whose rights the new file takes.
Result<std::optional<RightsSource>> replaced_file(const std::string& target, const Replacement& how)
{
    Result<FileHandle> file = open_to_inspect(target);
    if (!file) {
        if (file.error().code == Code::file_absent) return std::optional<RightsSource>();
        return file.error();
    }
    Result<FileFacts> facts = facts_of(*file);
    if (!facts) return facts.error();
    if (facts->kind != FileKind::regular)
        return failure(Code::file_not_regular, {.value = uint64_t(facts->kind)});
    if (how.target_was_absent) return failure(Code::file_appeared);
    if (facts->read_only) return failure(Code::file_read_only);
    return std::optional<RightsSource>(RightsSource{std::move(*file), target, *facts, true});
}

// The file that a new target takes its rights from, if any.
Result<std::optional<RightsSource>> rights_for_new_file(const Replacement& how)
{
    if (how.permissions_from.empty()) return std::optional<RightsSource>();
    Result<FileHandle> file = open_to_inspect(how.permissions_from);
    Result<FileFacts> facts = file ? facts_of(*file) : Result<FileFacts>(file.error());
    if (!facts)
        return failure(Code::file_rights_unreadable,
                       {.name = how.permissions_from, .system = facts.error().facts.system});
    return std::optional<RightsSource>(
        RightsSource{std::move(*file), how.permissions_from, *facts, false});
}

// Creates the temporary file beside `target` under a name that nothing has.
Result<FileHandle> create_temporary(TemporaryFile& temporary, const std::string& target,
                                    const RightsSource* rights)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        Result<FileHandle> file =
            temporary.create(temporary_name_for(target, random_token()), rights);
        if (file || file.error().code != Code::file_name_taken) return file;
    }
    return failure(Code::file_temporary_names_taken);
}

// Everything up to the rename: the temporary file written, given its rights,
// flushed, read back and compared, and closed.
Result<std::vector<Warning>> prepare(FileHandle file, const std::string& temporary,
                                     std::optional<RightsSource> rights, const Bytes& bytes)
{
    if (Status written = write_all(file, bytes); !written) return named(written.error(), temporary);
    // After the write, which would clear a file capability, and before the
    // flush, which makes the rights durable with the bytes.
    Result<std::vector<Warning>> warnings =
        copy_rights(rights ? &*rights : nullptr, file, temporary);
    if (!warnings) return warnings;
    // Closed now: Windows replaces no file that is open.
    if (rights) static_cast<void>(rights->file.close());
    if (Status flushed = flush_to_disk(file); !flushed) return named(flushed.error(), temporary);

    // One byte more than was written, to see a file that is longer.
    Bytes written(bytes.size() + 1);
    Result<size_t> got = read_into(file, written);
    if (!got)
        return failure(Code::file_cannot_read_back,
                       {.name = temporary, .system = got.error().facts.system});
    written.resize(*got);
    if (written != bytes) return failure(Code::file_reads_back_differently, {.name = temporary});
    if (Status closed = file.close(); !closed) return named(closed.error(), temporary);
    return warnings;
}

// `error`, after the temporary file is removed, or said to be left behind.
Error given_up(TemporaryFile& temporary, Error error)
{
    Status removed = remove_file(temporary.name());
    temporary.release();
    if (!removed && removed.error().code != Code::file_absent) {
        error.facts.other_name = temporary.name();
        error.facts.other_system = removed.error().facts.system;
    }
    return error;
}

}  // namespace

Result<Bytes> read_regular_file(const std::string& path, size_t limit)
{
    Result<FileHandle> file = open_to_read(path);
    if (!file) return file.error();
    Result<FileFacts> facts = facts_of(*file);
    if (!facts) return facts.error();
    if (facts->kind != FileKind::regular)
        return failure(Code::file_not_regular, {.value = uint64_t(facts->kind)});
    if (facts->size > limit)
        return failure(Code::file_too_large, {.size = facts->size, .limit = limit});
    // Room for the size that fstat gave and a byte more, to see a file that
    // grew meanwhile (or one in /proc, whose size says 0): that one is read
    // on, to at most one byte more than `limit`. Not room for `limit` from
    // the start: zeroing it took longer than the rest of a run.
    Bytes bytes(size_t(facts->size) + 1);
    size_t got = 0;
    for (;;) {
        Result<size_t> read = read_into(*file, bytes, got);
        if (!read) return read.error();
        got = *read;
        if (got < bytes.size() || got > limit) break;
        bytes.resize(std::min(2 * bytes.size(), limit + 1));
    }
    if (got > limit) return failure(Code::file_too_large, {.limit = limit});
    bytes.resize(got);
    return bytes;
}

Result<std::vector<Warning>> replace_file(const std::string& name, const Replacement& how,
                                          const Bytes& bytes)
{
    Result<std::string> target = final_name(name);
    if (!target) return target.error();
    Result<std::optional<RightsSource>> replaced = replaced_file(*target, how);
    if (!replaced) return replaced.error();
    const bool exists = replaced->has_value();
    std::optional<uint64_t> links;
    std::vector<Warning> warnings;
    if (exists) {
        Result<uint64_t> count = link_count((*replaced)->file);
        if (count)
            links = *count;
        else
            warnings.push_back(
                {WarningCode::hard_links_unchecked, {.system = count.error().facts.system}});
    }
    Result<std::optional<RightsSource>> rights =
        exists ? std::move(replaced) : rights_for_new_file(how);
    if (!rights) return rights.error();

    TemporaryFile temporary;
    Result<FileHandle> file =
        create_temporary(temporary, *target, rights->has_value() ? &**rights : nullptr);
    if (!file) return file.error();
    Result<std::vector<Warning>> prepared =
        prepare(std::move(*file), temporary.name(), std::move(*rights), bytes);
    if (!prepared) return given_up(temporary, prepared.error());

    Status renamed = temporary.commit([&] {
        return exists ? rename_replacing(temporary.name(), *target)
                      : rename_without_replacing(temporary.name(), *target);
    });
    if (!renamed) {
        // The new content is all that is left of the file then: it stays.
        if (renamed.error().code == Code::file_replaced_new_left_in) return renamed.error();
        return given_up(temporary, renamed.error());
    }
    warnings.insert(warnings.begin(), prepared->begin(), prepared->end());
    if (links && *links > 1)
        warnings.push_back({WarningCode::other_hard_links_keep_old, {.value = *links - 1}});
    if (Status flushed = flush_folder_of(*target); !flushed) return flushed.error();
    return warnings;
}

std::string temporary_name_for(const std::string& target, uint64_t token)
{
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, "launcher-stamp-%012llx.tmp",
                  static_cast<unsigned long long>(token & 0xffffffffffffULL));
    size_t slash = target.find_last_of("/\\");
    size_t base_start = slash == std::string::npos ? 0 : slash + 1;
    std::string folder = target.substr(0, base_start);
    std::string base = target.substr(base_start);
    constexpr size_t longest_name = 255;
    if (base.size() + 1 + std::char_traits<char>::length(suffix) <= longest_name)
        return folder + base + "." + suffix;
    return folder + suffix;
}

uint64_t random_token()
{
    try {
        std::random_device device;
        return uint64_t(device()) << 32 | device();
    } catch (const std::exception&) {
        static std::mt19937_64 fallback{
            std::random_device::result_type(reinterpret_cast<uintptr_t>(&fallback))};
        return fallback();
    }
}
