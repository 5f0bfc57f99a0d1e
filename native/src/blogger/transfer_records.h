// The transfer records: for every pair of a blog and a document ever sent, the post it went
// to and the digests of what was last sent and of what Blogger held after the last write.
// Kept in "blogger-transfers.json" in the data folder, in canonical JSON text.
//
// Load and save block: run them on the blocking pool, inside a Blogger command that holds
// the operation permit (the only reader and writer while it runs). Every failure is
// kTransferRecordsMessage; a file that cannot be read is never replaced.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "blogger/blogger_messages.h"
#include "platform/file_system.h"

namespace tellora {

inline constexpr std::size_t kTransferRecordsLimit = 2'000'000;
inline constexpr std::size_t kMaxTransferJsonDepth = 127;

struct TransferRecord {
  std::optional<std::string> post_id;  // absent while a creation's outcome is uncertain
  std::string local_digest;
  std::optional<std::string> remote_digest;
  bool operator==(const TransferRecord&) const = default;
};

// By transfer key, in ascending byte order.
using TransferRecords = std::map<std::string, TransferRecord, std::less<>>;

// The strict reader of the file's bytes: one object of records (a record an object, or an
// array of its three values), nothing deeper than 127 levels, no byte-order mark, only
// white space after it. A name repeated within a record fails; a key repeated in the file:
// the later record wins.
std::optional<TransferRecords> read_transfer_records(std::string_view bytes);

// The records of a text in exactly the form write_transfer_records gives it when no string
// needs an escape; nothing for any other text. Where it answers, read_transfer_records
// answers the same, and it tries this first.
std::optional<TransferRecords> read_written_transfer_records(std::string_view bytes);

// The file text: keys in ascending order, each record's members in the order postId,
// localDigest, remoteDigest, null for absent values.
std::string write_transfer_records(const TransferRecords& records);

// The records of the file at `path`; an absent file (or folder) is an empty map.
Result<TransferRecords> load_transfer_records(
    const std::filesystem::path& path, platform::FileSystem& files = platform::posix_file_system());

// Replaces the file with `records` through a flushed temporary sibling (mode 0600). A text
// over 2,000,000 bytes, or a failure up to the replacement, leaves the file as it was.
Result<> save_transfer_records(const std::filesystem::path& path, const TransferRecords& records,
                               platform::FileSystem& files = platform::posix_file_system());

// Flushes the folder of `path`, so that a saved replacement survives a crash. A create is
// sent only once its pending record is there for good.
Result<> flush_transfer_folder(const std::filesystem::path& path,
                               platform::FileSystem& files = platform::posix_file_system());

// What a send learnt of a pair but could not write (a full disk): what the file held under
// the key then and what it should hold instead (none: no record). Kept in memory, by transfer
// key, and written by the next send or at the close.
struct UnwrittenRecord {
  std::optional<TransferRecord> held;
  std::optional<TransferRecord> outcome;
};
using UnwrittenRecords = std::map<std::string, UnwrittenRecord, std::less<>>;

// `records` with each unwritten outcome whose key still holds what it held then; the others
// are left out, as something else has changed that pair since.
void apply_unwritten_records(TransferRecords& records, const UnwrittenRecords& unwritten);

// Writes the unwritten outcomes into the file at `path` and forgets them; they stay kept when
// the file cannot be read or replaced.
Result<> write_unwritten_records(const std::filesystem::path& path, UnwrittenRecords& unwritten,
                                 platform::FileSystem& files = platform::posix_file_system());

// Whether some record holds exactly `post_id`, whatever its blog.
bool is_transferred_post(const TransferRecords& records, std::string_view post_id);

}  // namespace tellora
